/*
 * Builds the title prompt on a TPreviewDialog: a title edit, a bold Preview caption with the
 * preview area beside it, and OK and Cancel buttons. SetTitle fills the edit before the dialog
 * shows, and FormShow puts the focus in it. An OK click copies the edit into PictureTitle before
 * the dialog closes with mrOk, so Cancel leaves PictureTitle as it was.
 */
#include "AddPictureDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PicturePreview.h"

namespace qv {

TAddPictureDialog::TAddPictureDialog(QWidget* owner)
    : TPreviewDialog(owner, QStringLiteral("AddPictureDialog"), QStringLiteral("Add Picture"),
                     QSize(480, 208)) {
  TntLabel1 = AddLabel(this, QStringLiteral("TntLabel1"),
                       QStringLiteral("What is the title of the picture?"), {8, 8});
  TntLabel2 = AddLabel(this, QStringLiteral("TntLabel2"), QStringLiteral("Title:"), {8, 32});
  TntEditTitle = new QLineEdit(this);
  TntEditTitle->setObjectName(QStringLiteral("TntEditTitle"));
  TntEditTitle->setGeometry(80, 32, 201, 21);
  // A width of -1 lets the label take its text's own width, and true makes it bold.
  TntLabel3 =
      AddLabel(this, QStringLiteral("TntLabel3"), QStringLiteral("Preview:"), {292, 8}, -1, true);
  AddPreview({292, 32, 182, 122});
  // The 0x0 size gets AddButton's 75x25. The handler runs before done(mrOk), so PictureTitle is
  // already set when exec returns.
  TntButtonOk = AddButton(this, QStringLiteral("TntButtonOk"), QStringLiteral("OK"),
                          {320, 176, 0, 0}, mrOk, [this] { TntButtonOkClick(); });
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {400, 176, 0, 0}, mrCancel);
  // Enter clicks OK.
  SetDefaultButton(TntButtonOk);
  SetCancelButton(TntButtonCancel);
  // Tab moves from the edit to OK, then to Cancel.
  setTabOrder(TntEditTitle, TntButtonOk);
  setTabOrder(TntButtonOk, TntButtonCancel);
}

void TAddPictureDialog::SetTitle(const QString& title) {
  TntEditTitle->setText(title);
}

void TAddPictureDialog::TntButtonOkClick() {
  PictureTitle = TntEditTitle->text();
}

void TAddPictureDialog::FormShow() {
  TntEditTitle->setFocus(Qt::OtherFocusReason);
}

}  // namespace qv
