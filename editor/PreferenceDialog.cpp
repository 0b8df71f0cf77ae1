/*
 * Lays out the preferences dialog and records what the user chose. SetPreferences fills the path
 * label and the check box and remembers the setting. New and Open ask the chooser, and only when
 * it succeeds do they close with OK and name the action. Publish closes with OK through its
 * button's modal result. done compares the check box with the remembered setting on every way of
 * closing.
 */
#include "PreferenceDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "Glyphs.h"
#include "ListBox.h"

namespace qv {

namespace {

// A path breaks at its "/" as well when it wraps: a zero-width space after
// each lets the label's line breaking find those places.
QString BreakablePath(const QString& path) {
  QString text = path;
  // For example, "/a/b" reads the same afterwards but can wrap after either slash.
  text.replace(u'/', QStringLiteral("/\u200B"));
  return text;
}

}  // namespace

TPreferenceDialog::TPreferenceDialog(QWidget* owner, TCollectionChooser& chooser)
    : TDialog(owner, QStringLiteral("PreferenceDialog"), QStringLiteral("Preferences"),
              QSize(480, 496)),
      Chooser(chooser) {
  AddLabel(this, QStringLiteral("TntLabelCategory"), QStringLiteral("Category:"), {8, 8});
  AddLabel(this, QStringLiteral("TntLabelPreferences"), QStringLiteral("Preferences:"), {160, 8});
  // Its single entry is the only category, and FormShow selects it.
  TntListBox1 = MakeListBox(this, QStringLiteral("TntListBox1"), {8, 26, 144, 430});
  TntListBox1->addItem(QStringLiteral("Gallery Collection"));

  auto* collection = new QGroupBox(QStringLiteral("Gallery Collection"), this);
  collection->setObjectName(QStringLiteral("TntGroupBoxCollection"));
  collection->setGeometry(160, 26, 312, 116);
  TntImageFile = new QLabel(collection);
  TntImageFile->setObjectName(QStringLiteral("TntImageFile"));
  TntImageFile->setPixmap(GlyphPixmap(QStringLiteral("CollectionFile")));
  TntImageFile->setGeometry(16, 26, 16, 16);
  TntLabelFileName = AddLabel(collection, QStringLiteral("TntLabelFileName"), QString(), {40, 26},
                              249, false, true);
  TntLabelFileName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Three lines hold a long path.
  TntLabelFileName->resize(249, 46);
  TntButtonNew = AddButton(collection, QStringLiteral("TntButtonNew"), QStringLiteral("New"),
                           {40, 80, 0, 0}, mrNone, [this] { TntButtonNewClick(); });
  TntButtonOpen = AddButton(collection, QStringLiteral("TntButtonOpen"), QStringLiteral("Open"),
                            {120, 80, 0, 0}, mrNone, [this] { TntButtonOpenClick(); });

  TntCheckBoxShowLink =
      new QCheckBox(QStringLiteral("Display \"Made with Quorvalimbrette\" link"), this);
  TntCheckBoxShowLink->setObjectName(QStringLiteral("TntCheckBoxShowLink"));
  TntCheckBoxShowLink->setGeometry(168, 152, 304, 21);

  auto* publish = new QGroupBox(QStringLiteral("Publish"), this);
  publish->setObjectName(QStringLiteral("TntGroupBoxPublish"));
  publish->setGeometry(160, 186, 312, 64);
  // Publish closes with OK through its modal result, and its handler only names the action.
  TntButtonPublish = AddButton(publish, QStringLiteral("TntButtonPublish"),
                               QStringLiteral("Publish All Galleries"), {40, 26, 140, 25}, mrOk,
                               [this] { TntButtonPublishClick(); });

  TntButtonOk =
      AddButton(this, QStringLiteral("TntButtonOk"), QStringLiteral("OK"), {320, 464, 0, 0}, mrOk);
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {400, 464, 0, 0}, mrCancel);
  SetDefaultButton(TntButtonOk);
  SetCancelButton(TntButtonCancel);
}

void TPreferenceDialog::SetPreferences(const QString& collectionPath, bool showLink) {
  TntLabelFileName->setText(BreakablePath(collectionPath));
  TntCheckBoxShowLink->setChecked(showLink);
  ShowLink = showLink;
  // This clears an earlier Modified flag, so the flag describes only the next closing.
  ShowLinkModified = false;
}

void TPreferenceDialog::FormShow() {
  TntListBox1->setCurrentRow(0);
  TntListBox1->setFocus(Qt::OtherFocusReason);
}

void TPreferenceDialog::TntButtonNewClick() {
  if (!Chooser.NewCollection()) return;
  // A failed choice leaves the dialog open with no action, so the user can still press OK or
  // Cancel.
  ModalResult = mrOk;
  Action = kActionNew;
}

void TPreferenceDialog::TntButtonOpenClick() {
  if (!Chooser.OpenCollection()) return;
  ModalResult = mrOk;
  Action = kActionOpen;
}

void TPreferenceDialog::TntButtonPublishClick() {
  Action = kActionPublishAll;
}

void TPreferenceDialog::done(int result) {
  // This runs for OK, Cancel, Escape and the close box alike. If true was handed in and the box
  // was toggled twice, it is true again, so nothing changes. If it was toggled once, ShowLink
  // becomes false and Modified becomes true.
  if (TntCheckBoxShowLink->isChecked() != ShowLink) {
    ShowLink = TntCheckBoxShowLink->isChecked();
    ShowLinkModified = true;
  }
  TDialog::done(result);
}

}  // namespace qv
