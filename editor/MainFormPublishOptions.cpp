// The main window's "Publish Options" tool button.
#include "MainForm.h"
#include "PublishOptionDialog.h"

namespace qv {

void TMainForm::ToolButtonPublishOptionsClick() {
  TConnectionDetails connection;
  connection.Assign(Store.Connection);
  TPublishOptionDialog dialog(TDialog::Owner(this));
  dialog.SetResourceContainer(Store.ResourceContainer.get());
  dialog.SetConnection(&connection);
  const int result = dialog.exec();
  Maximise();
  if (result != mrOk) return;
  // The store raises FTPModified on the dialog's own rule (a changed host,
  // user name, password or folder), so the next publish sends everything.
  // The flag goes to disk before the new folder does: a kill between the
  // two then sends the whole site once more, never less.
  Store.SetConnection(connection);
  Store.SaveAppSettings();
  Store.SaveConnection();
}

}  // namespace qv
