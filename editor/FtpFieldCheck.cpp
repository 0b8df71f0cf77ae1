/*
 * Checks FTP fields in order through CheckFtpText and stops at the first refused one. A modal
 * warning shows its message, and only once it closes is the field's tab brought forward and the
 * field focused. An empty list passes.
 */
#include "FtpFieldCheck.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>

#include "Product.h"
#include "publisher/FtpClient.h"

namespace qv {

namespace {

// A field on a tab that is not shown cannot take the focus.
void ShowTabOf(QWidget& control) {
  for (QWidget* w = &control; w != nullptr; w = w->parentWidget()) {
    QWidget* stack = w->parentWidget();
    // A QTabWidget keeps its pages in an inner stack, so a page's grandparent is the tab widget;
    // nested tab widgets are all switched.
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs != nullptr && tabs->indexOf(w) >= 0) tabs->setCurrentWidget(w);
  }
}

}  // namespace

bool CheckFtpFields(QWidget* parent, const std::vector<TFtpField>& fields) {
  for (const TFtpField& field : fields) {
    const TFtpStatus status =
        CheckFtpText(field.Edit->text().toStdString(), QString::fromUtf8(field.What));
    if (status.Ok()) continue;
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(ApplicationTitle), status.Message,
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("FtpFieldMessage"));
    box.exec();
    ShowTabOf(*field.Edit);
    field.Edit->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

}  // namespace qv
