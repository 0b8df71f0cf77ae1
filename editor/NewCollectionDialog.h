#pragma once
// "New Gallery Collection": a two-step wizard.  Step 1 chooses the folder
// (the documents folder unless another writable one is browsed to), step 2
// the owner's name and the first gallery's title.  "Finish" ends it with
// mrOk.  Enter walks the owner edit, the title edit and then "Finish".
#include <QDateTime>
#include <QTimer>

#include "Dialog.h"

class QGroupBox;
class QLineEdit;

namespace qv {

class TNewCollectionDialog : public TDialog {
 public:
  explicit TNewCollectionDialog(QWidget* owner);

  void ShowStep(int step);
  void TntButtonNextClick();
  void TntButtonBackClick();
  void TntEditTitleChange();
  void TntButtonBrowseClick();

  // The probe of the folder write test: a new file made exclusively and
  // removed at once.  A file of that name that is already there is left
  // alone and the next name is tried.  folder ends in "/".
  static bool FolderIsWritable(const QString& folder, const QDateTime& now);
  // The label of a folder: its last element, "/" for the root.
  static QString FolderLabel(const QString& folder);

  int Step = 1;
  // Always with a trailing "/".
  QString Folder;
  QString CollectionTitle;
  // "Photos" when empty at mrOk.
  QString FirstGalleryTitle;

  // The folder browser: the chosen folder, a null string when cancelled.
  // Qt's own folder dialog unless replaced (tests).
  std::function<QString(QWidget* parent, const QString& start)> ChooseFolder;

  QWidget* Step1;
  QLabel* TntLabelFolder1;
  QPushButton* TntButtonBrowse;
  QWidget* Step2;
  QLineEdit* TntEditName;
  QLineEdit* TntEditTitle;
  QPushButton* TntButtonBack;
  QPushButton* TntButtonNext;
  QPushButton* TntButtonCancel;
  QTimer TimerReBrowse;

  static inline const QString kCannotWrite =
      QStringLiteral("Sorry you can't write to the selected folder. Select a different folder.");

  void done(int result) override;

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qv
