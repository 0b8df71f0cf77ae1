/*
 * Builds the donation appeal: three word-wrapped labels 466 pixels wide stacked down a 480 x 208
 * client area, and two buttons at the bottom right whose modal results end the dialog, Donate with
 * mrYes and Donate Later with mrNo. Donate is the default button, so Enter answers mrYes; Donate
 * Later is the cancel button, so Escape answers mrNo.
 */
#include "DonateDialog.h"

#include <QLabel>
#include <QPushButton>

namespace qv {

TDonateDialog::TDonateDialog(QWidget* owner)
    : TDialog(owner, QStringLiteral("DonateDialog"), QStringLiteral("Donate"), QSize(480, 208)) {
  TntLabel1 = AddLabel(this, QStringLiteral("TntLabel1"),
                       QStringLiteral("Quorvalimbrette is freeware, but it wasn't free to create."),
                       {7, 8}, 466, false, true);
  TntLabel2 = AddLabel(this, QStringLiteral("TntLabel2"),
                       QStringLiteral("We've spent more than 1000 hours developing Quorvalimbrette "
                                      "for you. Please consider donating."),
                       {6, 32}, 466, false, true);
  TntLabel3 = AddLabel(this, QStringLiteral("TntLabel3"),
                       QStringLiteral("Thank you! Every gift, however small, helps us keep "
                                      "Quorvalimbrette free and growing."),
                       {6, 72}, 466, false, true);
  // With no size given the button is 75 x 25, so it ends at x 381, 5 pixels before Donate Later at
  // 386.
  TntButtonDonate = AddButton(this, QStringLiteral("TntButtonDonate"), QStringLiteral("Donate"),
                              {306, 176, 0, 0}, mrYes);
  TntButtonLater = AddButton(this, QStringLiteral("TntButtonLater"), QStringLiteral("Donate Later"),
                             {386, 176, 86, 25}, mrNo);
  SetDefaultButton(TntButtonDonate);
  SetCancelButton(TntButtonLater);
}

// Runs at each show, so Donate holds focus every time the dialog opens.
void TDonateDialog::FormShow() {
  TntButtonDonate->setFocus(Qt::OtherFocusReason);
}

}  // namespace qv
