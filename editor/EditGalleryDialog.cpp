/*
 * Builds and runs the Appearance dialog over a collection store: a Themes tab whose list shows a
 * stored preview of the picked theme, and a General tab with the owner's name and two gallery
 * lists, current and removed, whose items carry pointers to the store's gallery records. Up, Down,
 * Remove, Put it back and Delete only rearrange list items and note pending deletes, keeping the
 * button states in step with the counts, while a new title and the put-back mark reach the records
 * at once. At OK, ApplyGalleryChanges hands both lists to the store to rebuild the gallery order,
 * writes the list, then deletes the files of deleted galleries; when the write fails it puts the
 * list in memory back and the dialog stays open. The setters run in order: store first, then name,
 * theme list and gallery list.
 */
#include "EditGalleryDialog.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "Fonts.h"
#include "Guard.h"
#include "ListBox.h"
#include "NewGalleryDialog.h"
#include "StoredPicture.h"
#include "collection/CollectionStore.h"
#include "collection/Conversions.h"
#include "container/Sfsstrfunc.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

// Every tab is this wide whatever its caption.
constexpr int kTabWidth = 80;

// Whether a gallery of the list has a file name the container takes for
// that of galleryID (it compares names regardless of case).
bool NamedByListedGallery(const TCollectionStore& store, const std::string& galleryID) {
  // A scan of every listed gallery; the comparison ignores case, so an ID "abc" matches a listed
  // "ABC".
  for (int i = 0; i < store.GalleryList.Count(); ++i)
    if (Q_AnsiPCompText(store.GalleryList.Strings(i), galleryID) == 0) return true;
  return false;
}

class TFixedTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  // Keeps the height the style gives but fixes the width, so tabs do not size to their text.
  QSize tabSizeHint(int index) const override {
    return {kTabWidth, QTabBar::tabSizeHint(index).height()};
  }
};

class TTabWidget : public QTabWidget {
 public:
  explicit TTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new TFixedTabBar(this)); }
};

// The item holds the record's address as an integer under Qt::UserRole, and ItemGallery turns it
// back; the record stays in the store's list, the item does not own it.
QListWidgetItem* GalleryItem(TGalleryDetails* gallery) {
  auto* item = new QListWidgetItem(gallery->Title());
  item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(gallery)));
  return item;
}

// The item at the same index, or the new last one.
void SelectAfterTaking(QListWidget& list, int index) {
  // An empty list selects nothing. Taking row 2 of three leaves two rows and selects row 1, the
  // new last; taking row 0 of three selects the new row 0.
  if (list.count() == 0) return;
  SetItemIndex(list, std::clamp(index, 0, list.count() - 1));
}

}  // namespace

TEditGalleryDialog::TEditGalleryDialog(QWidget* owner)
    : TDialog(owner, QStringLiteral("EditGalleryDialog"), QStringLiteral("Appearance"),
              QSize(728, 472)) {
  // The fixed tab bar makes both tabs kTabWidth wide.
  TntPageControl1 = new TTabWidget(this);
  TntPageControl1->setObjectName(QStringLiteral("TntPageControl1"));
  TntPageControl1->setGeometry(8, 8, 712, 424);

  // --- Themes
  TntTabTheme = new QWidget;
  TntTabTheme->setObjectName(QStringLiteral("TntTabTheme"));
  TntPageControl1->addTab(TntTabTheme, QStringLiteral("Themes"));
  AddLabel(TntTabTheme, QStringLiteral("TntLabelTheme"), QStringLiteral("Color scheme:"), {12, 12});
  TntListBoxTheme = MakeListBox(TntTabTheme, QStringLiteral("TntListBoxTheme"), {12, 30, 320, 350});
  AddLabel(TntTabTheme, QStringLiteral("TntLabelPreview"), QStringLiteral("Preview:"), {348, 12});
  auto* frame = new QFrame(TntTabTheme);
  frame->setObjectName(QStringLiteral("TntPanelPreview"));
  frame->setFrameShape(QFrame::Box);
  frame->setLineWidth(1);
  frame->setGeometry(348, 30, 202, 202);
  TntImagePreview = new QLabel(frame);
  TntImagePreview->setObjectName(QStringLiteral("TntImagePreview"));
  TntImagePreview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  TntImagePreview->setGeometry(1, 1, 200, 200);
  // Selections made by SetThemeList reach this handler as well as the user's, which is how the
  // handed-in theme gets its preview on fill.
  connect(TntListBoxTheme, &QListWidget::itemSelectionChanged, this,
          [this] { Guard(this, [this] { TntListBoxThemeClick(); }); });

  // --- General
  TntTabGeneral = new QWidget;
  TntTabGeneral->setObjectName(QStringLiteral("TntTabGeneral"));
  TntPageControl1->addTab(TntTabGeneral, QStringLiteral("General"));
  // A row with a zero-margin layout: the caption at least 60 wide, 12 pixels of space, a 201-wide
  // edit, the example, then a stretch that keeps them at the left.
  auto* row = new QWidget(TntTabGeneral);
  row->setObjectName(QStringLiteral("TntPanelName"));
  row->setGeometry(12, 14, 680, 21);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(0);
  TntLabelName = AddLabel(row, QStringLiteral("TntLabelName"), QStringLiteral("Owner:"), {});
  TntLabelName->setMinimumWidth(60);
  rowLayout->addWidget(TntLabelName);
  rowLayout->addSpacing(12);
  TntEditName = new QLineEdit(row);
  TntEditName->setObjectName(QStringLiteral("TntEditName"));
  TntEditName->setFixedWidth(201);
  rowLayout->addWidget(TntEditName);
  TntLabelNameExample = AddLabel(row, QStringLiteral("TntLabelNameExample"),
                                 QStringLiteral("  e.g. Jane's Photos"), {});
  rowLayout->addWidget(TntLabelNameExample);
  rowLayout->addStretch(1);
  // Fires for setText as well as typing; SetCollectionName raises SettingName around its own
  // setText so only other changes count.
  connect(TntEditName, &QLineEdit::textChanged, this, [this] { TntEditNameChange(); });

  auto* current = new QGroupBox(QStringLiteral("Current Galleries"), TntTabGeneral);
  current->setObjectName(QStringLiteral("TntGroupBoxCurrent"));
  current->setGeometry(12, 46, 680, 200);
  TntListBoxCurrent = MakeListBox(current, QStringLiteral("TntListBoxCurrent"), {12, 24, 300, 164});
  TntListBoxCurrent->setFont(VerdanaFont(kPixels8pt));
  connect(TntListBoxCurrent, &QListWidget::itemSelectionChanged, this,
          [this] { Guard(this, [this] { TntListBoxCurrentClick(); }); });
  // With mrNone these buttons act on the lists and leave the dialog open.
  TntButtonUp = AddButton(current, QStringLiteral("TntButtonUp"), QStringLiteral("Up"),
                          {324, 24, 0, 0}, mrNone, [this] { TntButtonUpClick(); });
  TntButtonDown = AddButton(current, QStringLiteral("TntButtonDown"), QStringLiteral("Down"),
                            {324, 56, 0, 0}, mrNone, [this] { TntButtonDownClick(); });
  TntButtonTitle = AddButton(current, QStringLiteral("TntButtonTitle"), QStringLiteral("Title"),
                             {324, 88, 0, 0}, mrNone, [this] { TntButtonTitleClick(); });
  TntButtonRemove = AddButton(current, QStringLiteral("TntButtonRemove"), QStringLiteral("Remove"),
                              {324, 120, 0, 0}, mrNone, [this] { TntButtonRemoveClick(); });
  AddLabel(current, QStringLiteral("TntLabelNote"), QStringLiteral("Note:"), {416, 28}, -1, true);
  AddLabel(current, QStringLiteral("TntLabelNoteText"),
           QStringLiteral("The top gallery will be the first one that your viewers will see."),
           {416, 46}, 252, false, true);

  auto* removed = new QGroupBox(QStringLiteral("Removed Galleries"), TntTabGeneral);
  removed->setObjectName(QStringLiteral("TntGroupBoxRemoved"));
  removed->setGeometry(12, 256, 680, 128);
  TntListBoxRemoved = MakeListBox(removed, QStringLiteral("TntListBoxRemoved"), {12, 24, 300, 92});
  TntButtonPutItBack =
      AddButton(removed, QStringLiteral("TntButtonPutItBack"), QStringLiteral("Put it back"),
                {324, 24, 0, 0}, mrNone, [this] { TntButtonPutItBackClick(); });
  TntButtonDelete = AddButton(removed, QStringLiteral("TntButtonDelete"), QStringLiteral("Delete"),
                              {324, 56, 0, 0}, mrNone, [this] { TntButtonDeleteClick(); });

  connect(TntPageControl1, &QTabWidget::currentChanged, this,
          [this] { Guard(this, [this] { TntPageControl1Change(); }); });

  // OK's handler runs before its mrOk closes the dialog, so TntButtonOkClick can put ModalResult
  // back to mrNone to keep it open.
  TntButtonOk = AddButton(this, QStringLiteral("TntButtonOk"), QStringLiteral("OK"),
                          {566, 440, 0, 0}, mrOk, [this] { TntButtonOkClick(); });
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {646, 440, 0, 0}, mrCancel);
  SetDefaultButton(TntButtonOk);
  SetCancelButton(TntButtonCancel);
}

TEditGalleryDialog::~TEditGalleryDialog() = default;

// Null for a null item; otherwise the pointer GalleryItem stored.
TGalleryDetails* TEditGalleryDialog::ItemGallery(const QListWidgetItem* item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<TGalleryDetails*>(item->data(Qt::UserRole).value<quintptr>());
}

void TEditGalleryDialog::SetCollectionStore(TCollectionStore* store) {
  Store = store;
}

void TEditGalleryDialog::SetCollectionName(const QString& name) {
  // Keeps this setText from counting as the user's edit in TntEditNameChange.
  SettingName = true;
  TntEditName->setText(name);
  SettingName = false;
}

void TEditGalleryDialog::SetThemeList(const std::string& themeID) {
  // Without a store the list is left as it was.
  if (Store == nullptr) return;
  TntListBoxTheme->clear();
  // Remembered before filling, so OK can compare against it and fall back to it when no listed
  // theme matches.
  CurrentThemeID = themeID;
  const TThemeList& themes = Store->ThemeList;
  for (int i = 0; i < themes.Count(); ++i) {
    const TThemeDetails* theme = themes.Objects(i);
    if (theme == nullptr) continue;
    // The item keeps its ID: an entry without a record has no item, so list
    // and list box indexes may differ.
    auto* item = new QListWidgetItem(theme->Name);
    // The stored ID is the list's string for the entry, read back at OK and in the preview lookup.
    item->setData(Qt::UserRole, QByteArray::fromStdString(themes.Strings(i)));
    TntListBoxTheme->addItem(item);
    // Selecting fires TntListBoxThemeClick, which loads this theme's preview; a themeID matching
    // no record leaves no row selected.
    if (theme->ID == themeID) SetItemIndex(*TntListBoxTheme, TntListBoxTheme->row(item));
  }
}

void TEditGalleryDialog::ClearGalleryLists() {
  TntListBoxCurrent->clear();
  TntListBoxRemoved->clear();
}

void TEditGalleryDialog::SetGalleryList(const std::string& shownGalleryID) {
  // The lists are emptied even when there is no store.
  ClearGalleryLists();
  if (Store == nullptr) return;
  CurrentGalleryID = shownGalleryID;
  const TGalleryList& galleries = Store->GalleryList;
  // Each record goes to the removed or the current list by its Removed flag, in list order;
  // entries without a record are skipped.
  for (int i = 0; i < galleries.Count(); ++i) {
    TGalleryDetails* gallery = galleries.Objects(i);
    if (gallery == nullptr) continue;
    (gallery->Removed ? TntListBoxRemoved : TntListBoxCurrent)->addItem(GalleryItem(gallery));
  }
  // The first current gallery is selected, so Up starts off, and Down and Remove need a second
  // gallery: with A, B, C shown both are on, with one gallery both are off.
  if (TntListBoxCurrent->count() > 0) SetItemIndex(*TntListBoxCurrent, 0);
  TntButtonUp->setEnabled(false);
  const bool several = TntListBoxCurrent->count() > 1;
  TntButtonDown->setEnabled(several);
  TntButtonRemove->setEnabled(several);
  const bool anyRemoved = TntListBoxRemoved->count() > 0;
  TntButtonPutItBack->setEnabled(anyRemoved);
  TntButtonDelete->setEnabled(anyRemoved);
}

void TEditGalleryDialog::FormShow() {
  // Each show opens the Themes tab with its list focused, so Enter there reaches the default OK.
  SettingName = false;
  TntPageControl1->setCurrentWidget(TntTabTheme);
  TntListBoxTheme->setFocus(Qt::OtherFocusReason);
}

void TEditGalleryDialog::TntPageControl1Change() {
  // Only the Themes tab moves focus: its list takes it each time the tab is chosen.
  if (TntPageControl1->currentWidget() == TntTabTheme)
    TntListBoxTheme->setFocus(Qt::OtherFocusReason);
}

void TEditGalleryDialog::TntListBoxCurrentClick() {
  // Up is off only on the first row and Down only on the last: row 2 of three turns Down off.
  const int i = ItemIndex(*TntListBoxCurrent);
  TntButtonUp->setEnabled(i != 0);
  TntButtonDown->setEnabled(i + 1 != TntListBoxCurrent->count());
}

void TEditGalleryDialog::TntButtonUpClick() {
  const int i = ItemIndex(*TntListBoxCurrent);
  // A first row or no selection moves nothing, yet the order is still marked modified below.
  if (i > 0) {
    // Take and insert move the item itself, so its record pointer goes with it; the selection
    // follows to i - 1.
    QListWidgetItem* item = TntListBoxCurrent->takeItem(i);
    TntListBoxCurrent->insertItem(i - 1, item);
    SetItemIndex(*TntListBoxCurrent, i - 1);
  }
  OrderModified = true;
  // Refreshes Up and Down for the row the item moved to.
  TntListBoxCurrentClick();
}

void TEditGalleryDialog::TntButtonDownClick() {
  const int i = ItemIndex(*TntListBoxCurrent);
  if (i >= 0 && i + 1 < TntListBoxCurrent->count()) {
    QListWidgetItem* item = TntListBoxCurrent->takeItem(i);
    TntListBoxCurrent->insertItem(i + 1, item);
    SetItemIndex(*TntListBoxCurrent, i + 1);
  }
  OrderModified = true;
  TntListBoxCurrentClick();
}

void TEditGalleryDialog::TntButtonTitleClick() {
  const int i = ItemIndex(*TntListBoxCurrent);
  // With no selection the item is null and ItemGallery gives null, so Title opens nothing.
  QListWidgetItem* item = i >= 0 ? TntListBoxCurrent->item(i) : nullptr;
  TGalleryDetails* gallery = ItemGallery(item);
  if (gallery == nullptr || Store == nullptr) return;
  TNewGalleryDialog dialog(this);
  dialog.SetPrompt(QStringLiteral("Title:"), item->text());
  // Any answer but OK leaves both the list text and the record as they were.
  if (dialog.exec() != mrOk) return;
  item->setText(dialog.Title());
  // At once, and kept after Cancel: the record's own flag and the
  // collection's GalleryTitleModified rise when the title differs.
  Store->SetGalleryTitle(*gallery, dialog.Title());
  TitleModified = true;
}

void TEditGalleryDialog::TntButtonRemoveClick() {
  const int i = ItemIndex(*TntListBoxCurrent);
  // Nothing selected removes nothing.
  if (i < 0) return;
  QListWidgetItem* item = TntListBoxCurrent->takeItem(i);
  // Removing the gallery the window shows is noted in CurrentGalleryGone.
  if (const TGalleryDetails* gallery = ItemGallery(item);
      gallery && gallery->ID == CurrentGalleryID)
    CurrentGalleryGone = true;
  // The item goes to the end of the removed list, with its record pointer.
  TntListBoxRemoved->addItem(item);
  SelectAfterTaking(*TntListBoxCurrent, i);
  // With one current gallery left all three move buttons go off, so the last gallery cannot be
  // removed.
  if (TntListBoxCurrent->count() <= 1) {
    TntButtonUp->setEnabled(false);
    TntButtonDown->setEnabled(false);
    TntButtonRemove->setEnabled(false);
  }
  if (TntListBoxRemoved->count() > 0) {
    TntButtonPutItBack->setEnabled(true);
    TntButtonDelete->setEnabled(true);
  }
  OrderModified = true;
}

void TEditGalleryDialog::TntButtonPutItBackClick() {
  const int i = ItemIndex(*TntListBoxRemoved);
  if (i < 0) return;
  QListWidgetItem* item = TntListBoxRemoved->takeItem(i);
  if (TGalleryDetails* gallery = ItemGallery(item)) {
    if (gallery->ID == CurrentGalleryID) CurrentGalleryGone = false;
    // Set on the record now, not at OK, so the mark stays after Cancel.
    gallery->PutBackFromRemoved = true;
  }
  // A put-back gallery goes to the end of the current list.
  TntListBoxCurrent->addItem(item);
  SelectAfterTaking(*TntListBoxRemoved, i);
  // Two or more current galleries turn all three move buttons on, whatever row is selected.
  if (TntListBoxCurrent->count() > 1) {
    TntButtonUp->setEnabled(true);
    TntButtonDown->setEnabled(true);
    TntButtonRemove->setEnabled(true);
  }
  if (TntListBoxRemoved->count() == 0) {
    TntButtonPutItBack->setEnabled(false);
    TntButtonDelete->setEnabled(false);
  }
  OrderModified = true;
}

void TEditGalleryDialog::TntButtonDeleteClick() {
  const int i = ItemIndex(*TntListBoxRemoved);
  if (i < 0) return;
  // The item is freed here; the record is not, and it stays in the store's list until OK takes it
  // out.
  std::unique_ptr<QListWidgetItem> item(TntListBoxRemoved->takeItem(i));
  if (TGalleryDetails* gallery = ItemGallery(item.get()))
    PendingDeletes.emplace_back(gallery->ID, gallery);
  SelectAfterTaking(*TntListBoxRemoved, i);
}

void TEditGalleryDialog::TntEditNameChange() {
  if (!SettingName) NameModified = true;
}

void TEditGalleryDialog::TntListBoxThemeClick() {
  // Without a store or its resources container no preview is loaded.
  if (Store == nullptr || !Store->ResourceContainer) return;
  const int i = ItemIndex(*TntListBoxTheme);
  if (i < 0) return;
  const QListWidgetItem* item = TntListBoxTheme->item(i);
  // The ID comes from the item, not from the list index, as the theme list may skip entries.
  const std::string id = item->data(Qt::UserRole).toByteArray().toStdString();
  // The picture is named after the ID: theme "13" gives \ThemesPreview\qvlt_13.png in the
  // resources container.
  QImage preview;
  // A missing or unreadable preview leaves the previous one.
  if (LoadStoredPicture(preview, Store->ResourceContainer.get(),
                        "\\ThemesPreview\\qvlt_" + id + ".png"))
    TntImagePreview->setPixmap(QPixmap::fromImage(preview));
}

void TEditGalleryDialog::TntButtonOkClick() {
  // ApplyGalleryChanges runs first; when it fails the name and theme results are left unset.
  if (!ApplyGalleryChanges()) {
    // Open still, as it was: the user may try again or cancel.
    ModalResult = mrNone;
    ShowRefusal(this, kGalleriesNotDeletedMessage);
    return;
  }
  // With no theme selected the collection keeps the theme it has.
  const int theme = ItemIndex(*TntListBoxTheme);
  ThemeID = theme >= 0
                ? TntListBoxTheme->item(theme)->data(Qt::UserRole).toByteArray().toStdString()
                : CurrentThemeID;
  // Picking another theme and then the first again leaves ThemeModified false.
  ThemeModified = ThemeID != CurrentThemeID;
  // Filled on every successful OK; NameModified tells whether it was edited.
  CollectionName = TntEditName->text();
}

bool TEditGalleryDialog::ApplyGalleryChanges() {
  // Without a store there is nothing to apply and OK goes ahead.
  if (Store == nullptr) return true;
  struct TPlace {
    std::string ID;
    TGalleryDetails* Gallery;
    bool Removed;
    bool PutBackFromRemoved;
  };
  // A snapshot of each entry's ID, record and two flags, in list order, for restore to rebuild
  // from.
  std::vector<TPlace> before;
  for (int i = 0; i < Store->GalleryList.Count(); ++i) {
    TGalleryDetails* g = Store->GalleryList.Objects(i);
    before.push_back({Store->GalleryList.Strings(i), g, g != nullptr && g->Removed,
                      g != nullptr && g->PutBackFromRemoved});
  }
  const bool orderModified = Store->AppVars.GalleryOrderModified;
  // Memory goes back to what the disk still holds.
  const auto restore = [&] {
    TGalleryList& list = Store->GalleryList;
    // The records SetGalleryOrder took out are pooled with every record still in the list, which
    // is then emptied.
    std::vector<std::unique_ptr<TGalleryDetails>> records = std::move(FDeletedRecords);
    FDeletedRecords.clear();
    while (list.Count() > 0)
      if (auto g = list.Extract(0)) records.push_back(std::move(g));
    // Entries go back in their old order; a record found in the pool gets its old flags back, and
    // an entry whose record is not found is added by ID alone.
    for (const TPlace& p : before) {
      const auto it = std::find_if(records.begin(), records.end(),
                                   [&](const auto& g) { return g.get() == p.Gallery; });
      if (it == records.end()) {
        list.Add(p.ID);
        continue;
      }
      (*it)->Removed = p.Removed;
      (*it)->PutBackFromRemoved = p.PutBackFromRemoved;
      list.Add(p.ID, std::move(*it));
      records.erase(it);
    }
    Store->AppVars.GalleryOrderModified = orderModified;
  };
  try {
    // The lists' order, top to bottom, becomes the new gallery order; items without a record are
    // skipped.
    std::vector<TGalleryDetails*> shown;
    std::vector<TGalleryDetails*> removed;
    for (int i = 0; i < TntListBoxCurrent->count(); ++i)
      if (TGalleryDetails* g = ItemGallery(TntListBoxCurrent->item(i))) shown.push_back(g);
    for (int i = 0; i < TntListBoxRemoved->count(); ++i)
      if (TGalleryDetails* g = ItemGallery(TntListBoxRemoved->item(i))) removed.push_back(g);
    // The store returns the records it took out of the list; keeping them here keeps the pointers
    // in PendingDeletes valid while the dialog lives.
    FDeletedRecords = Store->SetGalleryOrder(shown, removed);

    std::vector<std::string> names;
    TSingleFileSystem* const collection = Store->CollectionContainer.get();
    for (const auto& [id, gallery] : PendingDeletes) {
      // A deleted gallery the window showed is reported gone even when its files stay.
      if (id == CurrentGalleryID) CurrentGalleryGone = true;
      // A gallery that stays in the list under the same name keeps the files.
      if (collection == nullptr || NamedByListedGallery(*Store, id)) continue;
      for (std::string& name : TGalleryFiles::OwnFiles(*collection, id))
        names.push_back(std::move(name));
    }
    if (collection != nullptr && !names.empty()) {
      // The list without them first: a kill among the deletes must not leave
      // a listed gallery whose files are gone.  Every page's list of
      // galleries changes with it.
      Store->AppVars.GalleryOrderModified = true;
      // On a failed write nothing is deleted: the list and the order flag go back as they were and
      // OK is refused.
      if (!Store->SaveGalleryList()) {
        restore();
        return false;
      }
      // Files go only after the list is written; a name no longer in the container is skipped.
      for (const std::string& name : names)
        if (collection->FileExists(name)) collection->DeleteFile(name);
    }
  } catch (...) {
  }
  return true;
}

}  // namespace qv
