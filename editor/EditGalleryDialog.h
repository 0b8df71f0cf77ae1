#pragma once
// "Appearance": the theme (with its preview), the owner's name, and the
// galleries: their order, titles, which are shown, which are removed and
// which are deleted.  Up to OK nothing reaches the gallery list or the
// collection; OK rebuilds the list and deletes the files of deleted
// galleries.  Two edits act on the records at once and stay after Cancel: a
// new title, and the put-back mark of a gallery that was put back.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Dialog.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

namespace qv {

class TCollectionStore;
class TGalleryDetails;

class TEditGalleryDialog : public TDialog {
 public:
  explicit TEditGalleryDialog(QWidget* owner);
  ~TEditGalleryDialog() override;

  // The store gives the lists, the containers and the setters that raise
  // the publish flags; it must be set before the theme list (selecting the
  // current theme loads its preview from the resources container).
  void SetCollectionStore(TCollectionStore* store);
  void SetCollectionName(const QString& name);
  // The store's theme list, with the theme of the collection selected.
  void SetThemeList(const std::string& themeID);
  // The store's gallery list; shownGalleryID is the gallery the window shows.
  void SetGalleryList(const std::string& shownGalleryID);
  void ClearGalleryLists();

  void TntPageControl1Change();
  void TntListBoxCurrentClick();
  void TntButtonUpClick();
  void TntButtonDownClick();
  void TntButtonTitleClick();
  void TntButtonRemoveClick();
  void TntButtonPutItBackClick();
  void TntButtonDeleteClick();
  void TntEditNameChange();
  void TntListBoxThemeClick();
  // OK: when the list cannot be written before deleted galleries' files
  // go, nothing is deleted, the list stays as it was, the user is told and
  // the dialog stays open.
  void TntButtonOkClick();
  // False when that write failed.
  bool ApplyGalleryChanges();
  static inline const QString kGalleriesNotDeletedMessage =
      QStringLiteral("The galleries were not deleted: the collection file could not be written.");

  // The record of a gallery list item.
  static TGalleryDetails* ItemGallery(const QListWidgetItem* item);

  bool SettingName = false;
  TCollectionStore* Store = nullptr;
  std::string CurrentGalleryID;
  std::string CurrentThemeID;
  // Galleries chosen for deletion: their ID and record.
  std::vector<std::pair<std::string, TGalleryDetails*>> PendingDeletes;
  // Results.
  bool CurrentGalleryGone = false;
  bool OrderModified = false;
  bool TitleModified = false;
  bool NameModified = false;
  bool ThemeModified = false;
  QString CollectionName;
  std::string ThemeID;

  QTabWidget* TntPageControl1;
  QWidget* TntTabTheme;
  QWidget* TntTabGeneral;
  QListWidget* TntListBoxTheme;
  QLabel* TntImagePreview;
  QLabel* TntLabelName;
  QLineEdit* TntEditName;
  QLabel* TntLabelNameExample;
  QListWidget* TntListBoxCurrent;
  QPushButton* TntButtonUp;
  QPushButton* TntButtonDown;
  QPushButton* TntButtonTitle;
  QPushButton* TntButtonRemove;
  QListWidget* TntListBoxRemoved;
  QPushButton* TntButtonPutItBack;
  QPushButton* TntButtonDelete;
  QPushButton* TntButtonOk;
  QPushButton* TntButtonCancel;

 protected:
  void FormShow() override;

 private:
  // The records of deleted galleries, taken from the list at OK and freed
  // with the dialog.
  std::vector<std::unique_ptr<TGalleryDetails>> FDeletedRecords;
};

}  // namespace qv
