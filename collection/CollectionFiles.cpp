/*
 * Keeps the collection container's Settings.xml and GalleryList.xml in step with Store.AppVars and
 * Store.GalleryList. Each load hands LoadXmlStoreFile a reader for the parsed root, plus a default
 * or fallback for a file that is missing or fails, and each save builds a TXmlElement tree and
 * writes it through Store.WriteXml. Every load first flushes a pending gallery save, so picture
 * edits land in the gallery they belong to before the read changes LastGalleryID. Adding a gallery
 * empties the picture slots, appends the gallery, advances NewGalleryID, schedules the new gallery
 * file and rewrites the list; free IDs are found by checking the list, gallery files and image
 * files.
 */
#include "CollectionFiles.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "CollectionStore.h"
#include "Conversions.h"
#include "XmlStoreFile.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

const QString kNewGalleryTitle = QStringLiteral("New gallery");
const QString kDefaultCollectionTitle = QStringLiteral("Collection title");

}  // namespace

// ---------------------------------------------------------------------------
// Collection settings

void TCollectionFiles::LoadCollectionSettings() {
  if (!Store.CollectionContainer) return;
  // Flushed before the read, which can change LastGalleryID, so the pending edits are written
  // under the gallery they were made in.
  Store.GalleryFiles.FlushGallerySave();
  // A readable file is taken as it stands; a missing or unreadable one gets
  // SetDefaultCollectionSettings, which also writes the defaults back.
  LoadXmlStoreFile(
      Store.CollectionContainer.get(),
      {.Name = TCollectionStore::kSettingsFile,
       .Root = QStringLiteral("Settings"),
       .Read = std::bind_front(&TCollectionFiles::ReadCollectionSettings, this),
       .MakeDefault = std::bind_front(&TCollectionFiles::SetDefaultCollectionSettings, this)});
}

void TCollectionFiles::ReadCollectionSettings(const TXmlElement& root) {
  TAppVars& a = Store.AppVars;
  // An absent attribute yields an empty string; LastScrollPos is kept as text with no number
  // check.
  a.LastGalleryID = To8Bit(root.Attribute(u"LastGalleryID"));
  a.LastThemeID = To8Bit(root.Attribute(u"LastThemeID"));
  a.LastThumbID = To8Bit(root.Attribute(u"LastThumbID"));
  a.LastScrollPos = To8Bit(root.Attribute(u"LastScrollPos"));
  // Without a Title child the earlier title stays; with several, the last wins.
  for (const TXmlElement& child : root.Children)
    if (child.Name == u"Title") a.CollectionTitle = child.Text;
}

bool TCollectionFiles::SetDefaultCollectionSettings() {
  TAppVars& a = Store.AppVars;
  Store.GalleryFiles.FlushGallerySave();
  a.LastGalleryID = "1";
  a.LastThumbID = "1";
  a.LastScrollPos = "0";
  a.CollectionTitle = kDefaultCollectionTitle;
  return SaveCollectionSettings();
}

bool TCollectionFiles::SaveCollectionSettings() {
  if (!Store.CollectionContainer) return false;
  TAppVars& a = Store.AppVars;
  const TStoreWindow* window = Store.Window;
  // No window or no selection (tag 0) stores thumbnail 1; the scroll position comes from the
  // window, not from LastScrollPos, and is 0 without one.
  const int thumb = window != nullptr ? window->SelectedThumbTag() : 0;
  a.LastThumbID = thumb != 0 ? IntToStr(thumb) : "1";
  const int scroll = window != nullptr ? window->ScrollPosition() : 0;
  TXmlElement root(QStringLiteral("Settings"));
  root.SetAttribute(QStringLiteral("LastGalleryID"), From8Bit(a.LastGalleryID));
  root.SetAttribute(QStringLiteral("LastThemeID"), From8Bit(a.LastThemeID));
  root.SetAttribute(QStringLiteral("LastThumbID"), From8Bit(a.LastThumbID));
  root.SetAttribute(QStringLiteral("LastScrollPos"), QString::number(scroll));
  root.AddChild(QStringLiteral("Title"), a.CollectionTitle);
  return Store.WriteXml(Store.CollectionContainer.get(), TCollectionStore::kSettingsFile, root);
}

// ---------------------------------------------------------------------------
// Gallery list

void TCollectionFiles::LoadGalleryList() {
  if (!Store.CollectionContainer) return;
  Store.GalleryFiles.FlushGallerySave();
  TAppVars& a = Store.AppVars;
  LoadXmlStoreFile(Store.CollectionContainer.get(),
                   {.Name = TCollectionStore::kGalleryListFile,
                    .Root = QStringLiteral("GalleryList"),
                    .Read = std::bind_front(&TCollectionFiles::ReadGalleryList, this),
                    .Prepare = [this] { Store.GalleryList.Clear(); },
                    // A missing list falls back at once.
                    .Fallback =
                        [&](bool raised) {
                          // When raised, the list and both IDs are reset; with NewGalleryID "1",
                          // AddGalleryCore below adds gallery 1 and advances it to "2", as happens
                          // for an unreadable list.
                          if (raised) {
                            Store.GalleryList.Clear();
                            a.LastGalleryID = "1";
                            a.NewGalleryID = "1";
                          }
                          // A collection whose list was lost may still hold
                          // gallery 1's file: it keeps its pictures.
                          AddGalleryCore("1", kNewGalleryTitle, true);
                          return false;
                        }});
}

void TCollectionFiles::ReadGalleryList(const TXmlElement& root) {
  TAppVars& a = Store.AppVars;
  a.LastGalleryID = To8Bit(root.Attribute(u"LastGalleryID"));
  // Example: LastGalleryID "7" with no NewGalleryID gives "8" below, summed in int64_t so the
  // largest int still has a successor.
  a.NewGalleryID = To8Bit(root.Attribute(u"NewGalleryID"));
  // A shown gallery that is no number fails the read here, before the flags
  // and galleries are taken.
  if (a.NewGalleryID.empty()) a.NewGalleryID = IntToStr(int64_t{StrToInt(a.LastGalleryID)} + 1);
  a.GalleryOrderModified = IsYes(root.Attribute(u"GalleryOrderModified"));
  a.GalleryTitleModified = IsYes(root.Attribute(u"GalleryTitleModified"));
  a.CollectionNameModified = IsYes(root.Attribute(u"CollectionNameModified"));
  a.ThemeModified = IsYes(root.Attribute(u"ThemeModified"));
  std::optional<std::string> first;
  // Every child becomes a gallery whatever its element name, and a repeated ID is added again
  // rather than merged.
  for (const TXmlElement& child : root.Children) {
    auto g = std::make_unique<TGalleryDetails>();
    g->ID = To8Bit(child.Attribute(u"ID"));
    g->SetTitle(child.Attribute(u"Title"));
    g->Removed = IsYes(child.Attribute(u"Removed"));
    g->PictureListModified = IsYes(child.Attribute(u"PictureListModified"));
    g->PutBackFromRemoved = IsYes(child.Attribute(u"PutBackFromRemoved"));
    // The stored flag, not the one SetTitle raised.
    g->TitleModified = IsYes(child.Attribute(u"TitleModified"));
    if (!first) first = g->ID;
    // A copy of the ID, since g is moved in the same call and argument order is unspecified.
    std::string id = g->ID;
    Store.GalleryList.Add(std::move(id), std::move(g));
  }
  // FirstGalleryID changes only when the list has at least one child.
  if (first) a.FirstGalleryID = *first;
}

bool TCollectionFiles::SaveGalleryList() {
  if (!Store.CollectionContainer) return false;
  const TAppVars& a = Store.AppVars;
  TXmlElement root(QStringLiteral("GalleryList"));
  root.SetAttribute(QStringLiteral("LastGalleryID"), From8Bit(a.LastGalleryID));
  root.SetAttribute(QStringLiteral("NewGalleryID"), From8Bit(a.NewGalleryID));
  root.SetAttribute(QStringLiteral("GalleryOrderModified"), YesNo(a.GalleryOrderModified));
  root.SetAttribute(QStringLiteral("GalleryTitleModified"), YesNo(a.GalleryTitleModified));
  root.SetAttribute(QStringLiteral("CollectionNameModified"), YesNo(a.CollectionNameModified));
  root.SetAttribute(QStringLiteral("ThemeModified"), YesNo(a.ThemeModified));
  const TGalleryList& list = Store.GalleryList;
  for (int i = 0; i < list.Count(); ++i) {
    const TGalleryDetails* g = list.Objects(i);
    if (g == nullptr) continue;
    TXmlElement& e = root.AddChild(QStringLiteral("Gallery"));
    e.SetAttribute(QStringLiteral("ID"), From8Bit(g->ID));
    e.SetAttribute(QStringLiteral("Title"), g->Title());
    e.SetAttribute(QStringLiteral("Removed"), YesNo(g->Removed));
    e.SetAttribute(QStringLiteral("PictureListModified"), YesNo(g->PictureListModified));
    e.SetAttribute(QStringLiteral("PutBackFromRemoved"), YesNo(g->PutBackFromRemoved));
    e.SetAttribute(QStringLiteral("TitleModified"), YesNo(g->TitleModified));
  }
  FListBehind =
      !Store.WriteXml(Store.CollectionContainer.get(), TCollectionStore::kGalleryListFile, root);
  return !FListBehind;
}

// ---------------------------------------------------------------------------
// Adding a gallery

std::string TCollectionFiles::AddGallery(const std::string& id, const QString& title) {
  // An ID other than the next one is added as given, with no check that it is free, and
  // NewGalleryID stays as it is.
  if (id != Store.AppVars.NewGalleryID) {
    AddGalleryCore(id, title, false);
    return id;
  }
  // Example: NewGalleryID "4" while gallery 4 is listed: FreeGalleryID returns "5", which becomes
  // NewGalleryID so that AddGalleryCore sees a match and moves it on to "6".
  const std::string free = FreeGalleryID(id);
  Store.AppVars.NewGalleryID = free;
  AddGalleryCore(free, title, false);
  return free;
}

void TCollectionFiles::AddGalleryCore(const std::string& id, const QString& title, bool fallback) {
  TAppVars& a = Store.AppVars;
  Store.GalleryFiles.ResetPictureSlots();
  emit Store.PictureSlotsEmptied();
  auto g = std::make_unique<TGalleryDetails>();
  g->ID = id;
  g->SetTitle(title);
  Store.GalleryList.Add(id, std::move(g));
  a.LastGalleryID = id;
  // The empty slots are the new gallery's.
  Store.GalleryFiles.SetSlotsShown(true);
  // A lost list with no ID handed out yet would give the next gallery the ID ""
  // and the file "qvl_.xml": there it follows the gallery just added.  A new
  // collection is read again before a gallery is added, and the read fills it.
  if (id == a.NewGalleryID || (fallback && a.NewGalleryID.empty())) {
    if (const auto n = TryStrToInt(id)) a.NewGalleryID = IntToStr(int64_t{*n} + 1);
  }
  TSingleFileSystem* const sfs = Store.CollectionContainer.get();
  // In the fallback an existing gallery file is not scheduled for a save, so its pictures survive
  // the lost list.
  if (!fallback || sfs == nullptr || !sfs->FileExists(TCollectionStore::GalleryFileName(id)))
    Store.GalleryFiles.ScheduleGallerySave(true);
  SaveGalleryList();
}

// An ID counts as taken when the list holds it, its gallery file exists, or any root file starts
// with qvl_<id>_, such as image qvl_3_1l.jpg for 3; the trailing underscore keeps the files of 31
// from taking 3.
bool TCollectionFiles::GalleryIDTaken(const std::string& id) const {
  if (Store.GalleryList.IndexOf(id) >= 0) return true;
  TSingleFileSystem* const sfs = Store.CollectionContainer.get();
  if (sfs == nullptr) return false;
  if (sfs->FileExists(TCollectionStore::GalleryFileName(id))) return true;
  // A gallery whose file was lost can still be rebuilt from its images.
  return !TGalleryFiles::RootFilesLike(*sfs, "qvl_" + id + "_", "").empty();
}

// A numeric ID that is free is returned as is; a taken one starts the search one above. A
// non-numeric request starts one past the highest numeric ID in the list, at least 1. Example:
// "abc" with galleries 4 and 9 gives 10; "2" with qvl_2.xml and qvl_3_1l.jpg present gives 4.
std::string TCollectionFiles::FreeGalleryID(const std::string& requested) const {
  int64_t n = 1;
  if (const auto number = TryStrToInt(requested)) {
    if (!GalleryIDTaken(requested)) return requested;
    n = int64_t{*number} + 1;
  } else {
    const TGalleryList& list = Store.GalleryList;
    for (int i = 0; i < list.Count(); ++i)
      if (const auto other = TryStrToInt(list.Strings(i))) n = std::max(n, int64_t{*other} + 1);
  }
  while (GalleryIDTaken(IntToStr(n))) ++n;
  return IntToStr(n);
}

}  // namespace qv
