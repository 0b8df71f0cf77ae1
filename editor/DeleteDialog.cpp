/*
 * Builds the delete confirmation on a TPreviewDialog. A red warning and a wrapped question share a
 * 273-pixel column, next to a bold Preview caption and the preview. Delete closes with mrOk and
 * Cancel with mrCancel. SetQuestion swaps in a new question and resizes its label to the new
 * wrapped height, and FormShow moves the focus to Cancel.
 */
#include "DeleteDialog.h"

#include <QLabel>
#include <QPushButton>

#include "Colors.h"
#include "PicturePreview.h"

namespace qv {

namespace {

// The same width is used to lay out both wrapped labels and to resize in SetQuestion, so a new
// question wraps at the column it was laid out in.
constexpr int kTextWidth = 273;

}  // namespace

TDeleteDialog::TDeleteDialog(QWidget* owner)
    : TPreviewDialog(owner, QStringLiteral("DeleteDialog"), QStringLiteral("Delete"),
                     QSize(480, 208)) {
  TntLabel1 =
      AddLabel(this, QStringLiteral("TntLabel1"), QStringLiteral("This action cannot be undone!"),
               {8, 8}, kTextWidth, false, true);
  SetWidgetColor(*TntLabel1, QPalette::WindowText, clRed);
  TntLabelQuestion = AddLabel(this, QStringLiteral("TntLabelQuestion"), kQuestion, {8, 32},
                              kTextWidth, false, true);
  TntLabel2 =
      AddLabel(this, QStringLiteral("TntLabel2"), QStringLiteral("Preview:"), {292, 8}, -1, true);
  AddPreview({292, 32, 182, 122});
  // Delete has no handler: its click only closes the dialog with mrOk.
  TntButtonDelete = AddButton(this, QStringLiteral("TntButtonDelete"), QStringLiteral("Delete"),
                              {319, 176, 0, 0}, mrOk);
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {399, 176, 0, 0}, mrCancel);
  SetDefaultButton(TntButtonCancel);
  SetCancelButton(TntButtonCancel);
}

void TDeleteDialog::SetQuestion(const QString& question) {
  TntLabelQuestion->setText(question);
  // Only the height changes, so a longer question grows downward within the 273-pixel column.
  TntLabelQuestion->resize(kTextWidth, TntLabelQuestion->heightForWidth(kTextWidth));
}

void TDeleteDialog::FormShow() {
  // A focused button takes Enter: the focus starts on Cancel.
  TntButtonCancel->setFocus(Qt::OtherFocusReason);
}

}  // namespace qv
