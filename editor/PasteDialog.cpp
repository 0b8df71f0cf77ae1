/*
 * Lays out the paste-or-browse question at fixed places in a 480 x 208 client: the question at the
 * left, a caption and preview panel at the right, and Paste, Browse and Cancel returning mrYes,
 * mrNo and mrCancel. Paste is the default button and takes the focus on show, so Enter pastes.
 */
#include "PasteDialog.h"

#include <QLabel>
#include <QPushButton>

#include "PicturePreview.h"

namespace qv {

TPasteDialog::TPasteDialog(QWidget* owner)
    : TPreviewDialog(owner, QStringLiteral("PasteDialog"), QStringLiteral("Add Picture"),
                     QSize(480, 208)) {
  TntLabelQuestion = AddLabel(
      this, QStringLiteral("TntLabelQuestion"),
      QStringLiteral("Would you like to paste the clipboard picture or browse for a picture?"),
      {8, 8}, 273, false, true);
  TntLabel1 = AddLabel(this, QStringLiteral("TntLabel1"), QStringLiteral("Clipboard picture:"),
                       {292, 8}, -1, true);
  // The panel is 182 x 120; the picture inside it sits at (1, 1) and is 180 x 118.
  AddPreview({292, 32, 182, 120});
  TntButtonPaste = AddButton(this, QStringLiteral("TntButtonPaste"), QStringLiteral("Paste"),
                             {238, 176, 0, 0}, mrYes);
  TntButtonBrowse = AddButton(this, QStringLiteral("TntButtonBrowse"), QStringLiteral("Browse"),
                              {318, 176, 0, 0}, mrNo);
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {398, 176, 0, 0}, mrCancel);
  SetDefaultButton(TntButtonPaste);
  SetCancelButton(TntButtonCancel);
}

void TPasteDialog::FormShow() {
  TntButtonPaste->setFocus(Qt::OtherFocusReason);
}

}  // namespace qv
