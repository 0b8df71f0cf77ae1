/*
 * Runs a two-step wizard that asks for a writable folder for a gallery collection and then for an
 * owner name and a first gallery title. Next and Back call ShowStep, which swaps the visible step
 * widget, records Step and relabels Next as Finish with mrOk on step 2. Browse asks ChooseFolder
 * for a folder and tests it by creating and removing a probe file. If that test fails, a message
 * is shown and a single-shot timer clicks Browse again. Edits copy text into CollectionTitle and
 * FirstGalleryTitle, and done supplies a default title when accepting with an empty one.
 */
#include "NewCollectionDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "Commonfunctions.h"
#include "Product.h"
#include "WaitCursor.h"

namespace qv {

namespace {

const QString kDefaultFirstGallery = QStringLiteral("Photos");
// The re-browse click runs from the event loop after TntButtonBrowseClick has returned, so the
// chooser is never reopened from inside the previous call.
constexpr int kReBrowseDelayMs = 10;
constexpr QSize kStepSize{464, 272};
// Probe names tried when earlier ones are taken.
constexpr int kProbeNames = 100;

// Returns a null QString when cancelled or when nothing is selected, which TntButtonBrowseClick
// reads as "keep the current folder", not as a failure.
QString DefaultChooseFolder(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, QStringLiteral("Select Location"), start);
  dialog.setObjectName(QStringLiteral("SelectLocationDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QGroupBox* MakeGroup(QWidget* parent, const QString& title, QRect place) {
  auto* group = new QGroupBox(title, parent);
  group->setGeometry(place);
  return group;
}

}  // namespace

TNewCollectionDialog::TNewCollectionDialog(QWidget* owner)
    : TDialog(owner, QStringLiteral("NewCollectionDialog"),
              QStringLiteral("New Gallery Collection"), QSize(480, 320)),
      ChooseFolder(DefaultChooseFolder) {
  // --- step 1: the location
  Step1 = new QWidget(this);
  Step1->setObjectName(QStringLiteral("Step1"));
  Step1->setGeometry(QRect(QPoint(8, 8), kStepSize));
  AddLabel(Step1, QStringLiteral("TntLabelQuestion1"),
           QStringLiteral("Where would you like to save your gallery collection?"), {0, 4});
  QGroupBox* location = MakeGroup(Step1, QStringLiteral("Location"), {0, 32, 464, 64});
  TntLabelFolder1 = AddLabel(location, QStringLiteral("TntLabelFolder1"), QString(), {12, 31}, 344);
  TntButtonBrowse =
      AddButton(location, QStringLiteral("TntButtonBrowse"), QStringLiteral("Browse..."),
                {377, 26, 75, 25}, mrNone, [this] { TntButtonBrowseClick(); });

  // --- step 2: the names
  Step2 = new QWidget(this);
  Step2->setObjectName(QStringLiteral("Step2"));
  Step2->setGeometry(QRect(QPoint(8, 8), kStepSize));
  QGroupBox* owner2 = MakeGroup(Step2, QStringLiteral("Gallery owner"), {0, 0, 464, 84});
  AddLabel(owner2, QStringLiteral("TntLabelOwnerQuestion"),
           QStringLiteral("What is your name or title of your gallery collection?"), {12, 24});
  TntEditName = AddEditRow(owner2, {12, 48, 440, 21},
                           {QStringLiteral("TntLabelName"), QStringLiteral("TntEditName"),
                            QStringLiteral("TntLabelNameExample")},
                           QStringLiteral("Owner:"), QStringLiteral("  e.g. Jane's Photos"), false)
                    .Edit;
  QGroupBox* title = MakeGroup(Step2, QStringLiteral("Gallery title"), {0, 96, 464, 124});
  AddLabel(title, QStringLiteral("TntLabelTitleQuestion"),
           QStringLiteral("What is the title of your gallery?"), {12, 24});
  TntEditTitle = AddEditRow(title, {12, 48, 440, 21},
                            {QStringLiteral("TntLabelTitle"), QStringLiteral("TntEditTitle"),
                             QStringLiteral("TntLabelTitleExample")},
                            QStringLiteral("Title:"), QStringLiteral("  e.g. Wedding"), false)
                     .Edit;
  AddLabel(title, QStringLiteral("TntLabelTitleHint"),
           QStringLiteral("(Enter the title of the first gallery that you will create, this can "
                          "be changed later.)"),
           {12, 80}, 440, false, true);
  Step2->hide();
  // Both edits share one handler that rereads both fields, so a change in either refreshes both
  // titles. The filter is installed so eventFilter can intercept Enter.
  for (QLineEdit* edit : {TntEditName, TntEditTitle}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { TntEditTitleChange(); });
    edit->installEventFilter(this);
  }

  TntButtonBack = AddButton(this, QStringLiteral("TntButtonBack"), QStringLiteral("< Back"),
                            {232, 288, 0, 0}, mrNone, [this] { TntButtonBackClick(); });
  TntButtonBack->setEnabled(false);
  TntButtonNext = AddButton(this, QStringLiteral("TntButtonNext"), QStringLiteral("Next >"),
                            {310, 288, 0, 0}, mrNone, [this] { TntButtonNextClick(); });
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {397, 288, 0, 0}, mrCancel);
  // Enter in either edit is caught by eventFilter and moves focus instead of pressing this default
  // button.
  SetDefaultButton(TntButtonNext);
  SetCancelButton(TntButtonCancel);

  TimerReBrowse.setObjectName(QStringLiteral("TimerReBrowse"));
  TimerReBrowse.setSingleShot(true);
  TimerReBrowse.setInterval(kReBrowseDelayMs);
  // Clicking Browse reopens the folder chooser after a failed choice.
  connect(&TimerReBrowse, &QTimer::timeout, this, [this] {
    TimerReBrowse.stop();
    TntButtonBrowse->click();
  });
}

void TNewCollectionDialog::FormShow() {
  ShowStep(1);
  // The start folder is Documents without a trailing slash. Folders picked through Browse always
  // get one appended.
  Folder = GetSpecialFolderPath(QStandardPaths::DocumentsLocation);
  TntLabelFolder1->setText(FolderLabel(Folder));
}

void TNewCollectionDialog::ShowStep(int step) {
  TntButtonNext->setEnabled(true);
  if (step == 1) {
    Step2->hide();
    Step1->show();
    TntButtonNext->setText(QStringLiteral("Next >"));
    // On step 1 Next has no modal result, so clicking it only advances. Step 2 switches it to
    // mrOk.
    SetButtonModalResult(*TntButtonNext, mrNone);
    TntButtonBack->setEnabled(false);
    TntButtonNext->setFocus(Qt::OtherFocusReason);
  } else if (step == 2) {
    Step1->hide();
    Step2->show();
    TntButtonNext->setText(QStringLiteral("Finish"));
    SetButtonModalResult(*TntButtonNext, mrOk);
    TntButtonBack->setEnabled(true);
    TntEditName->setFocus(Qt::OtherFocusReason);
  }
  // Next and Back only pass 1 or 2, so Step stays in that range.
  Step = step;
}

void TNewCollectionDialog::TntButtonNextClick() {
  // On step 2 this handler adds nothing, and the button's mrOk result is what applies.
  if (Step < 2) ShowStep(Step + 1);
}

void TNewCollectionDialog::TntButtonBackClick() {
  if (Step > 1) ShowStep(Step - 1);
}

void TNewCollectionDialog::TntEditTitleChange() {
  CollectionTitle = TntEditName->text();
  FirstGalleryTitle = TntEditTitle->text();
}

bool TNewCollectionDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Matches Return or keypad Enter with no modifier other than the keypad flag. For example,
    // Shift+Return does not match and goes to the base filter.
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Enter walks focus from owner to title, then to Next, instead of finishing early.
    if (enter && watched == TntEditName && TntEditName->hasFocus()) {
      TntEditTitle->setFocus(Qt::TabFocusReason);
      return true;
    }
    if (enter && watched == TntEditTitle && TntEditTitle->hasFocus()) {
      TntButtonNext->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return TDialog::eventFilter(watched, event);
}

void TNewCollectionDialog::done(int result) {
  // Stopped so that a pending re-browse cannot open a chooser after the dialog has closed.
  TimerReBrowse.stop();
  // Only the title gets a default ("Photos"). The owner name may stay empty even on Ok.
  if (result == mrOk && FirstGalleryTitle.isEmpty()) FirstGalleryTitle = kDefaultFirstGallery;
  TDialog::done(result);
}

// Strips trailing slashes and returns the last path component. For example, "/home/a/Pics/" gives
// "Pics", while "/" and "///" both give "/".
QString TNewCollectionDialog::FolderLabel(const QString& folder) {
  QString path = folder;
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  if (path == u"/") return path;
  return path.section(u'/', -1);
}

// The folder must end with '/', because the probe name is appended directly. The probe is
// "qvl_deleteme_" followed by the time to the second.
bool TNewCollectionDialog::FolderIsWritable(const QString& folder, const QDateTime& now) {
  const QString base = folder + QStringLiteral("qvl_deleteme_") +
                       now.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
  for (int n = 0; n < kProbeNames; ++n) {
    const QString name = n == 0 ? base : base + u'_' + QString::number(n);
    QFile probe(name);
    // Made exclusively, so that a file that was there is never truncated,
    // and only a file made here is removed.
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      probe.close();
      probe.remove();
      return true;
    }
    const QFileInfo info(name);
    // When open fails and the name neither exists nor is a dangling symlink, the failure is not a
    // name clash, so the folder counts as not writable. Otherwise the next name is tried.
    if (!info.exists() && !info.isSymLink()) return false;
  }
  // All 100 names were taken.
  return false;
}

void TNewCollectionDialog::TntButtonBrowseClick() {
  // Next stays disabled while the chooser is open, and is re-enabled below only if a folder label
  // is shown.
  TntButtonNext->setEnabled(false);
  const QString chosen = ChooseFolder(this, Folder);
  bool failed = false;
  // Null means the chooser was cancelled, so the old folder is kept and no message appears. An
  // empty but non-null path counts as a failure.
  if (!chosen.isNull()) {
    QString path = chosen;
    if (path.isEmpty()) {
      failed = true;
    } else {
      // The slash puts the probe inside the folder and keeps the stored Folder in a form that ends
      // with '/'.
      if (!path.endsWith(u'/')) path += u'/';
      TWaitCursor wait;
      if (FolderIsWritable(path, QDateTime::currentDateTime())) {
        Folder = path;
        TntLabelFolder1->setText(FolderLabel(path));
      } else {
        failed = true;
      }
    }
  }
  // On cancel or failure the previously accepted folder and its label remain, so Next comes back.
  if (!TntLabelFolder1->text().isEmpty()) TntButtonNext->setEnabled(true);
  if (failed) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(ApplicationTitle), kCannotWrite,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("CannotWriteMessage"));
    box.exec();
    // Reopens the chooser through the timer, repeating until the user picks a writable folder or
    // cancels.
    TimerReBrowse.start();
  }
}

}  // namespace qv
