// The main window's help and donation dialogs and its link picture.
#include "Commonfunctions.h"
#include "DonateDialog.h"
#include "HelpDialog.h"
#include "MainForm.h"
#include "Product.h"

namespace qv {

void TMainForm::ToolButtonHelpClick() {
  THelpDialog dialog(this);
  dialog.SetResourceContainer(Store.ResourceContainer.get());
  dialog.exec();
  Maximise();
}

void TMainForm::ToolButtonDonateClick() {
  TDonateDialog dialog(this);
  const int result = dialog.exec();
  Maximise();
  if (result == mrYes) OpenDocument(DonationPageURL);
}

void TMainForm::ImageLinkClick() {
  OpenDocument(HomePageURL);
}

}  // namespace qv
