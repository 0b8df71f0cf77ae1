/*
 * Builds the gallery title prompt at fixed places in a 480 x 208 client: a question, a row holding
 * caption, edit and example, and OK and Cancel buttons carrying mrOk and mrCancel. SetPrompt
 * relabels the caption and seeds the edit, Title reads the edit back, and FormShow puts the focus
 * in the edit. Because OK is the default button, Enter in the edit accepts whatever text it holds.
 */
#include "NewGalleryDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv {

TNewGalleryDialog::TNewGalleryDialog(QWidget* owner)
    : TDialog(owner, QStringLiteral("NewGalleryDialog"), QStringLiteral("New Gallery"),
              QSize(480, 208)) {
  TntLabelQuestion = AddLabel(this, QStringLiteral("TntLabelQuestion"),
                              QStringLiteral("What is the title of your gallery?"), {8, 8});
  // The row: the label at the left, a 12-pixel gap, the edit taking what the
  // example at the right leaves.
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("TntPanelTitle"));
  // 464 wide is the 480 client less an 8-pixel margin on each side; 21 is one edit line high.
  row->setGeometry(8, 32, 464, 21);
  auto* layout = new QHBoxLayout(row);
  // With no margins or spacing, the 12-pixel spacer below is the only gap, so the edit starts at
  // the label's width plus 12.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  TntLabelTitle = AddLabel(row, QStringLiteral("TntLabelTitle"), QStringLiteral("Title:"), {});
  // Keeps the edit at least 72 pixels into the row however short the caption is.
  TntLabelTitle->setMinimumWidth(60);
  layout->addWidget(TntLabelTitle);
  layout->addSpacing(12);
  TntEditTitle = new QLineEdit(row);
  TntEditTitle->setObjectName(QStringLiteral("TntEditTitle"));
  // Stretch 1 gives the edit all spare width; the example keeps only its own width at the right
  // end.
  layout->addWidget(TntEditTitle, 1);
  TntLabelTitleExample = AddLabel(row, QStringLiteral("TntLabelTitleExample"),
                                  QStringLiteral("  e.g. Photos, Birthday pictures"), {});
  layout->addWidget(TntLabelTitleExample);

  TntButtonOk =
      AddButton(this, QStringLiteral("TntButtonOk"), QStringLiteral("OK"), {320, 176, 0, 0}, mrOk);
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {400, 176, 0, 0}, mrCancel);
  // Makes Enter in the edit answer mrOk.
  SetDefaultButton(TntButtonOk);
  SetCancelButton(TntButtonCancel);
}

void TNewGalleryDialog::SetPrompt(const QString& caption, const QString& title) {
  TntLabelTitle->setText(caption);
  TntEditTitle->setText(title);
}

QString TNewGalleryDialog::Title() const {
  return TntEditTitle->text();
}

void TNewGalleryDialog::FormShow() {
  // Focus goes to the edit, so typing starts the title straight away.
  TntEditTitle->setFocus(Qt::OtherFocusReason);
}

}  // namespace qv
