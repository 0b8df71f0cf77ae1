#pragma once
// "Preferences": the open collection (with "New" and "Open", which act at
// once), the "Made with" link and "Publish All Galleries".
#include <string>

#include "CollectionChooser.h"
#include "Dialog.h"

class QCheckBox;
class QListWidget;

namespace qv {

class TPreferenceDialog : public TDialog {
 public:
  TPreferenceDialog(QWidget* owner, TCollectionChooser& chooser);

  void SetPreferences(const QString& collectionPath, bool showLink);
  void TntButtonNewClick();
  void TntButtonOpenClick();
  void TntButtonPublishClick();

  // "New", "Open" or "PublishAll"; empty for a plain OK.
  std::string Action;
  // The setting handed in, then the check box at closing.
  bool ShowLink = false;
  // The check box differs at closing from the setting handed in.
  bool ShowLinkModified = false;

  static inline const std::string kActionNew = "New";
  static inline const std::string kActionOpen = "Open";
  static inline const std::string kActionPublishAll = "PublishAll";

  QListWidget* TntListBox1;
  QLabel* TntImageFile;
  QLabel* TntLabelFileName;
  QPushButton* TntButtonNew;
  QPushButton* TntButtonOpen;
  QCheckBox* TntCheckBoxShowLink;
  QPushButton* TntButtonPublish;
  QPushButton* TntButtonOk;
  QPushButton* TntButtonCancel;

  void done(int result) override;

 protected:
  void FormShow() override;

 private:
  TCollectionChooser& Chooser;
};

}  // namespace qv
