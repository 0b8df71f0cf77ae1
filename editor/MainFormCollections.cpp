// The main window's collections: making a new one, opening another, the
// question when none is known, opening and showing one, and the
// preferences.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "Commonfunctions.h"
#include "FileMissingDialog.h"
#include "MainForm.h"
#include "NewCollectionDialog.h"
#include "PreferenceDialog.h"
#include "collection/Conversions.h"

namespace qv {

namespace {

const std::string kStartupThemeID = "13";
const QString kCollectionFileName = QStringLiteral("Photo Gallery Collection");
const QString kCollectionExtension = QStringLiteral(".qvc");
const QString kCollectionNotOpened =
    QStringLiteral("The collection \"%1\" could not be opened.\n\n%2");

// Opens in the folder of the known collection, else in the documents.
QString DefaultChooseCollectionFile(QWidget* parent, const QString& known) {
  const QFileInfo info(known);
  const QString start = !known.isEmpty() && info.dir().exists()
                            ? info.absolutePath()
                            : GetSpecialFolderPath(QStandardPaths::DocumentsLocation);
  QFileDialog dialog(parent, QString(), start);
  dialog.setObjectName(QStringLiteral("OpenCollectionDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(QStringLiteral("Gallery Collection (*.QVC)"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

QString TMainForm::NewCollectionPath(const QString& folder) {
  QString path = folder + kCollectionFileName + kCollectionExtension;
  // Taken also by a folder or a dangling link of that name.
  auto taken = [](const QString& p) {
    const QFileInfo info(p);
    return info.exists() || info.isSymLink();
  };
  for (int n = 1; taken(path); ++n)
    path = folder + kCollectionFileName + QStringLiteral(" (%1)").arg(n) + kCollectionExtension;
  return path;
}

void TMainForm::ForgetShownGallery() {
  TimerLoadGallery.stop();
  FSwitchHeld = false;
  ShownGallery = nullptr;
  GalleryReady = false;
}

bool TMainForm::NewCollection() {
  TNewCollectionDialog dialog(TDialog::Owner(this));
  const int result = dialog.exec();
  Maximise();
  if (result != mrOk) return false;
  QString path;
  try {
    path = NewCollectionPath(dialog.Folder);
  } catch (...) {
    return false;
  }
  // The lists and slots of the open collection go with it.
  ForgetShownGallery();
  Store.CreateCollection(path, dialog.CollectionTitle, dialog.FirstGalleryTitle);
  return true;
}

bool TMainForm::OpenCollection() {
  QWidget* owner = TDialog::Owner(this);
  const QString chosen = ChooseCollectionFile
                             ? ChooseCollectionFile(owner)
                             : DefaultChooseCollectionFile(owner, AppVars.LastCollectionSFSFile);
  Maximise();
  // A wrong pick changes nothing: the open collection stays open.
  if (chosen.isEmpty() || !HasCollectionExtension(chosen)) return false;
  ResetThumbnails();
  ForgetShownGallery();
  Store.GalleryList.Clear();
  Store.CloseCollectionContainer();
  AppVars.LastCollectionSFSFile = chosen;
  return true;
}

int TMainForm::ShowFileMissingDialog(bool firstStart) {
  TFileMissingDialog dialog(TDialog::Owner(this), *this);
  dialog.TntLabelHint->setVisible(firstStart);
  const int result = dialog.exec();
  Maximise();
  return result;
}

bool TMainForm::OpenAndShowCollection() {
  for (;;) {
    const QString& path = AppVars.LastCollectionSFSFile;
    bool firstStart = true;
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
      Store.OpenCollectionContainer(path);
      if (Store.CollectionContainer) break;
      // A damaged file is no first start: the user hears why, the file stays.
      Refuse(kCollectionNotOpened.arg(path, Store.CollectionOpenError()));
      firstStart = false;
    }
    // Never a window with no collection behind it.
    if (ShowFileMissingDialog(firstStart) != mrOk) {
      close();
      return false;
    }
  }
  Store.LoadCollectionSettings();
  if (Store.ThemeList.IndexOf(AppVars.LastThemeID) < 0) AppVars.LastThemeID = kStartupThemeID;
  ApplyTheme(AppVars.LastThemeID);
  Store.LoadGalleryList();
  ResetThumbnails();
  ShowGallery(AppVars.LastGalleryID, AppVars.LastThumbID);
  const auto scroll = TryStrToInt(AppVars.LastScrollPos);
  TntScrollBox1->verticalScrollBar()->setValue(scroll ? *scroll : 0);
  return true;
}

void TMainForm::ToolButtonPreferenceClick() {
  // With no gallery shown the slots belong to no gallery file.
  if (ShownGallery != nullptr) Store.ScheduleGallerySave(true);
  Store.SaveGalleryList();
  Store.SaveCollectionSettings();

  TPreferenceDialog dialog(this, *this);
  dialog.SetPreferences(AppVars.LastCollectionSFSFile, AppVars.ShowLink);
  const int result = dialog.exec();
  Maximise();
  bool otherCollection = false;
  if (result == mrOk) {
    Store.SetShowLink(dialog.ShowLink);
    Store.SaveAppSettings();
    otherCollection = dialog.Action == TPreferenceDialog::kActionNew ||
                      dialog.Action == TPreferenceDialog::kActionOpen;
    if (dialog.Action == TPreferenceDialog::kActionPublishAll) {
      AppVars.PublishAll = true;
      Publish();
    }
  }
  // The new collection comes in its own theme: the window must not paint
  // one collection in another's.
  if (otherCollection || !Store.CollectionContainer) {
    if (!OpenAndShowCollection()) return;
  }
  if (result == mrOk) BuildGalleryLabels();
}

}  // namespace qv
