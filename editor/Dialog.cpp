/*
 * Base class for the program's fixed-size dialogs, with helpers that place controls by
 * coordinates. Each button stores its modal result as a dynamic property. A click copies that
 * result into ModalResult, runs the handler under Guard, then closes the dialog with ModalResult
 * unless it is mrNone. The close box gives mrCancel, and Escape clicks the cancel button if there
 * is one. showEvent restores the fixed size and calls FormShow under Guard after the base show.
 * ShowRefusal shows a plain-text warning box with a single OK button.
 */
#include "Dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "Fonts.h"
#include "Guard.h"
#include "Product.h"

namespace qv {

namespace {

// The dynamic property name under which each button's modal result is stored. A button that never
// had it set reads back as 0.
const char* const kModalResultProperty = "qvModalResult";

}  // namespace

TDialog::TDialog(QWidget* owner, const QString& objectName, const QString& caption,
                 QSize clientSize)
    : QDialog(owner), ClientSize(clientSize) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setFont(DefaultFont(kPixels8pt));
  // A dialog border: a title and a close box, no resizing.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(clientSize);
}

QWidget* TDialog::Owner(QWidget* window) {
  // When a dialog or message box is already modal, a new dialog is owned by that box, not by the
  // window passed in.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return window;
}

QPushButton* TDialog::AddButton(QWidget* parent, const QString& name, const QString& caption,
                                QRect place, int modalResult, std::function<void()> handler) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  // A 0x0 place, as callers pass with {x, y, 0, 0}, keeps its position and gets the size 75x25.
  if (place.size().isEmpty()) place.setSize(QSize(75, 25));
  button->setGeometry(place);
  SetButtonModalResult(*button, modalResult);
  // ModalResult is read again after the handler runs. A handler can therefore change the result,
  // or set it to mrNone to keep the dialog open.
  connect(button, &QPushButton::clicked, this, [this, button, handler = std::move(handler)] {
    ModalResult = ButtonModalResult(*button);
    if (handler) Guard(this, handler);
    if (ModalResult != mrNone) done(ModalResult);
  });
  return button;
}

QLabel* TDialog::AddLabel(QWidget* parent, const QString& name, const QString& text, QPoint at,
                          int width, bool bold, bool wrap) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  label->setWordWrap(wrap);
  // A width of zero or less takes the text's own width, and wrapped text then gets the height it
  // needs at that width.
  const int w = width > 0 ? width : label->sizeHint().width();
  const int h = wrap ? label->heightForWidth(w) : label->sizeHint().height();
  label->setGeometry(at.x(), at.y(), w, h);
  return label;
}

TDialog::TEditRow TDialog::AddEditRow(QWidget* parent, QRect place, const TEditRowNames& names,
                                      const QString& caption, const QString& example, bool fill) {
  auto* row = new QWidget(parent);
  row->setGeometry(place);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  TEditRow r;
  // The empty position does not matter here, because the row's layout places the label.
  r.Caption = AddLabel(row, names.Caption, caption, {});
  r.Caption->setMinimumWidth(60);
  layout->addWidget(r.Caption);
  layout->addSpacing(12);
  r.Edit = new QLineEdit(row);
  r.Edit->setObjectName(names.Edit);
  // Without fill, the edit is 201 pixels wide and a trailing stretch takes the rest of the row.
  // With fill, the edit itself stretches and the example label sits at the right end.
  if (!fill) r.Edit->setFixedWidth(201);
  layout->addWidget(r.Edit, fill ? 1 : 0);
  r.Example = AddLabel(row, names.Example, example, {});
  layout->addWidget(r.Example);
  if (!fill) layout->addStretch(1);
  return r;
}

void TDialog::SetButtonModalResult(QPushButton& button, int result) {
  button.setProperty(kModalResultProperty, result);
}

int TDialog::ButtonModalResult(const QPushButton& button) {
  return button.property(kModalResultProperty).toInt();
}

void TDialog::SetDefaultButton(QPushButton* button) {
  // Every other descendant button loses its default flag, so only one button answers Enter.
  // Passing nullptr clears them all.
  for (QPushButton* other : findChildren<QPushButton*>()) other->setDefault(other == button);
}

void TDialog::setVisible(bool visible) {
  // Centred on the owner.  An owner just maximised may not have its new
  // geometry yet (the window manager answers later): it is about to fill its
  // screen's available area, so the dialog is centred there.
  QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  // Only a dialog whose position the code has not set, and whose owner is maximised, is moved. Any
  // other dialog is placed by QDialog as usual.
  if (visible && !testAttribute(Qt::WA_Moved) && owner != nullptr &&
      (owner->windowState() & Qt::WindowMaximized) && owner->screen() != nullptr) {
    const QRect area = owner->screen()->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::setVisible(visible);
}

void TDialog::showEvent(QShowEvent* event) {
  // The size is set again on every show, so any size change since construction goes back to
  // ClientSize.
  setFixedSize(ClientSize);
  QDialog::showEvent(event);
  // FormShow runs after the base show, so its focus changes act on a dialog that is already shown.
  // It is wrapped in Guard, like the button handlers.
  Guard(this, [this] { FormShow(); });
}

void TDialog::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape is handled here. Escape with modifiers, and every other key, goes to
  // QDialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // The class library's rule: Escape is a click on the cancel button, and
    // nothing at all without one.
    if (FCancelButton != nullptr && FCancelButton->isEnabled() && FCancelButton->isVisible())
      FCancelButton->click();
    // Accepted even when nothing was clicked, so QDialog never gets the chance to reject on
    // Escape.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDialog::reject() {
  // The close box.
  done(mrCancel);
}

void ShowRefusal(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(ApplicationTitle), text, QMessageBox::Ok,
                  owner);
  box.setObjectName(QStringLiteral("RefusalMessage"));
  // Plain text, so the given text is never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace qv
