// The main window's galleries: a new gallery, the Appearance dialog and the
// deferred switch to another gallery.
#include <utility>

#include "EditGalleryDialog.h"
#include "MainForm.h"
#include "NewGalleryDialog.h"

namespace qv {

namespace {

const std::string kFirstThumbID = "1";

}  // namespace

void TMainForm::RequestGallerySwitch(const std::string& galleryID) {
  TimerLoadGalleryTag = galleryID;
  if (!TimerLoadGallery.isActive()) TimerLoadGallery.start();
}

void TMainForm::EndCommandHold() {
  if (--FCommandHolds > 0 || FClosed) return;
  // Queued, so that the command has returned when the close or the switch
  // runs.
  if (std::exchange(FCloseHeld, false)) {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  } else if (std::exchange(FSwitchHeld, false) && !TimerLoadGallery.isActive()) {
    TimerLoadGallery.start();
  }
}

void TMainForm::ToolButtonNewClick() {
  TNewGalleryDialog dialog(this);
  const int result = dialog.exec();
  Maximise();
  if (result != mrOk || !Store.CollectionContainer) return;
  // The new gallery joins every page's list of galleries, so the next
  // publish sends them all; the store writes the flag with the list, at once.
  AppVars.GalleryOrderModified = true;
  // The store skips IDs that are taken: the ID it used is the one to show.
  const std::string id = Store.AddGallery(AppVars.NewGalleryID, dialog.Title());
  AppVars.LastThumbID = kFirstThumbID;
  RequestGallerySwitch(id);
}

void TMainForm::ToolButtonEditClick() {
  // A save still pending would write the shown gallery's file again after
  // the dialog deleted it.
  if (ShownGallery != nullptr) Store.ScheduleGallerySave(true);
  TEditGalleryDialog dialog(this);
  dialog.SetCollectionStore(&Store);
  dialog.SetCollectionName(AppVars.CollectionTitle);
  dialog.SetThemeList(AppVars.LastThemeID);
  dialog.SetGalleryList(AppVars.LastGalleryID);
  const int result = dialog.exec();
  Maximise();
  if (result != mrOk) {
    // A new title stays in its record: the labels and the next publish
    // follow it.
    if (dialog.TitleModified) {
      AppVars.GalleryTitleModified = true;
      Store.SaveGalleryList();
      BuildGalleryLabels();
    }
    return;
  }

  ResetThumbnails();
  std::string shown = AppVars.LastGalleryID;
  if (dialog.CurrentGalleryGone)
    shown = Store.GalleryList.Count() > 0 ? Store.GalleryList.Strings(0) : std::string();
  ShowGallery(shown, kFirstThumbID);
  if (dialog.OrderModified) AppVars.GalleryOrderModified = true;
  if (dialog.TitleModified) AppVars.GalleryTitleModified = true;
  if (dialog.NameModified) AppVars.CollectionNameModified = true;
  if (dialog.ThemeModified) {
    Store.SetTheme(dialog.ThemeID);
    ApplyTheme(dialog.ThemeID);
  }
  Store.SetCollectionTitle(dialog.CollectionName);
  // The flags (in the list) before the theme and the title they stand for.
  Store.SaveGalleryList();
  Store.SaveCollectionSettings();
  BuildGalleryLabels();
}

}  // namespace qv
