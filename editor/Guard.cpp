/*
 * Shows an escaped exception in a modal critical box titled with the application name.
 */
#include "Guard.h"

#include <QMessageBox>

#include "Product.h"

namespace qv {

namespace {

void ShowMessage(QWidget* parent, QString text) {
  // A last character coded above '.', such as a letter or digit, gets a full stop; an empty text
  // stays empty.
  if (!text.isEmpty() && text.back() > u'.') text += u'.';
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), text, QMessageBox::Ok,
                  parent);
  box.setObjectName(QStringLiteral("ExceptionMessage"));
  box.exec();
}

}  // namespace

void ShowException(QWidget* parent, const std::exception& error) {
  ShowMessage(parent, QString::fromUtf8(error.what()));
}

void ShowUnknownException(QWidget* parent) {
  ShowMessage(parent, QStringLiteral("An unexpected error occurred."));
}

}  // namespace qv
