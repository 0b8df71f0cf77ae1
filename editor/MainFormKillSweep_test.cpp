// A kill at every write of a window command.  Before each disk write to the
// collection or the settings container, both are kept as a kill at that
// instant leaves them, with the server as it is then.  The program started
// again on each copy, without closing saves, must find every gallery, text,
// picture image and setting old or new, and its next publish must leave the
// server as a whole publish of what it reopened leaves it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "EditGalleryDialog.h"
#include "InteractivePanel.h"
#include "ListBox.h"
#include "MainForm.h"
#include "NewGalleryDialog.h"
#include "Product.h"
#include "PublishDialog.h"
#include "TestFixtures_test.h"
#include "container/CutModel_test.h"
#include "container/SFSOsPosix.h"
#include "imaging/PictureDecode.h"
#include "publisher/FakeFtpClient.h"
#include "publisher/Publish.h"
#include "publisher/SiteFixture_test.h"

namespace qv {
namespace {

using test::TModalScript;

// Failing points told in full per action; the rest are counted.
constexpr int kPointsTold = 3;
// At most this many lines of one point's losses are printed; when a point lost more, a line of
// "..." follows them.
constexpr size_t kLinesTold = 12;
// The theme the start-up falls back to.
const std::string kStartupTheme = "13";
// One file name for the collection serves the world that is set up and every copy the program is
// started again on, so the paths of both agree.
const QString kCollectionFile = QStringLiteral("Coll.qvc");

// Only wraps the text in double quotes and does no escaping, so "Jane's Photos" prints as "Jane's
// Photos" with its quotes around it.
std::string Quoted(const QString& text) {
  return '"' + text.toStdString() + '"';
}

// --- The server

struct TServer {
  // Server path to file bytes; ServerDifferences compares only these, never Folders.
  std::map<std::string, QByteArray> Files;
  // The root folder exists from the start, so a client made on an empty server can list it.
  std::set<std::string> Folders{"/"};
};

// A client on the test's server.  While it lives it holds the server, so
// that a copy taken in the middle of a run has what the server has then.
class TServerClient : public test::TFakeFtpClient {
 public:
  // The client works on its own copy of the server's files. Through Live, a kill point taken while
  // it lives reads this copy, so the snapshot has every upload made so far in the run.
  TServerClient(TServer& server, TServerClient*& live) : Server(server), Live(live) {
    Files = server.Files;
    Folders = server.Folders;
    // One pump per file is enough here.
    Piece = int64_t{1} << 30;
    // Registering here lets TWorld::ServerNow find the running client without owning it.
    Live = this;
  }
  // Writing the copy back on destruction is the only way the server changes, so a server read
  // before the client ends still shows the state before the run.
  ~TServerClient() override {
    Server.Files = Files;
    Server.Folders = Folders;
    Live = nullptr;
  }
  // Copies are deleted because Live holds this object's address, and a copy's destructor would
  // write the files back a second time and clear Live for the original.
  TServerClient(const TServerClient&) = delete;
  TServerClient& operator=(const TServerClient&) = delete;

  // Returns a copy, so a kill point keeps the server as it was at that instant even after later
  // uploads.
  TServer Now() const { return {Files, Folders}; }

 private:
  TServer& Server;
  TServerClient*& Live;
};

// Whole comes from the run's own flag and Messages from the dialog's ShowMessage hook.
// CheckRestart uses both to tell whether a publish finished.
struct TRunResult {
  bool Whole = false;
  std::vector<QString> Messages;
};

// The publish of the window's Publish button (or, with all, of "Publish All
// Galleries"), its dialog run on a client of server.
TRunResult PublishOn(TCollectionStore& store, TServer& server, bool all) {
  // The recording window collects the messages and passes each run to the Dialog lambda below.
  test::TRecordingWindow window(&store);
  TRunResult result;
  window.Dialog = [&](TPublishRun& run) {
    // This live pointer is a local that TKillPoints never reads, so uploads of these checking
    // publishes are never taken into a point.
    TServerClient* live = nullptr;  // no copy is taken of these runs
    // The client is destroyed when the lambda returns, which writes its files back into server
    // before qv::Publish returns.
    TServerClient client(server, live);
    TPublishDialog dialog(run, client);
    dialog.ShowMessage = [&](const QString& text) { window.Messages.push_back(text); };
    // Uploaded is returned after UploadCollection has finished, so the caller sees what that
    // upload sent.
    dialog.UploadCollection();
    result.Whole = run.Whole;
    return dialog.Uploaded;
  };
  // PublishAll selects between the Publish button's run and "Publish All Galleries"; the flag is
  // set on the store before the call that reads it.
  store.AppVars.PublishAll = all;
  qv::Publish(store, window, HomePageURL);
  // Copied after Publish returns, so the list also holds any message the window recorded outside
  // the dialog.
  result.Messages = window.Messages;
  return result;
}

// What differs between the server after the next publish and after a whole one.
std::vector<std::string> ServerDifferences(const TServer& next, const TServer& whole) {
  // Each name in either map is judged once. A file missing after the next publish, a file only it
  // keeps, and a file whose bytes differ each give one line. Names present in both with equal
  // bytes give nothing.
  std::vector<std::string> out;
  // The union is kept in a std::set, so the lines come out in name order and the same in every
  // run.
  std::set<std::string> names;
  for (const auto& [name, bytes] : next.Files) names.insert(name);
  for (const auto& [name, bytes] : whole.Files) names.insert(name);
  for (const std::string& name : names) {
    const auto n = next.Files.find(name);
    const auto w = whole.Files.find(name);
    if (n == next.Files.end())
      out.push_back("the server lacks " + name + " after the next publish");
    else if (w == whole.Files.end())
      out.push_back("the server keeps " + name + ", which a whole publish removes");
    else if (n->second != w->second)
      out.push_back("the server's " + name + " differs from a whole publish");
  }
  // An empty result means the next publish left exactly the files a whole publish leaves.
  return out;
}

// --- What the user has

struct TPictureText {
  // Title, Comment and RotateDegree are read from the picture's details. Lost compares them, and
  // the whole key adds the images to them.
  QString Title;
  QString Comment;
  int RotateDegree = 0;
};

// One gallery as read back. Removed is the list's flag. Pictures are keyed by 1-based slot.
struct TGalleryState {
  QString Title;
  bool Removed = false;
  std::map<int, TPictureText> Pictures;
  // Holds the text of the exception thrown while loading the gallery's pictures, and stays empty
  // when they loaded. A gallery that failed has no pictures in the map.
  std::string Unreadable;
};

// Everything a restart must keep: the settings, the connection, the collection title and theme,
// the galleries, and the stored bytes of every picture image.
struct TState {
  QString LastCollection;
  bool EditMode = false;
  bool ShowLink = false;
  QString Host, User, Password, Folder;
  QString CollectionTitle;
  std::string ThemeID;
  std::map<std::string, TGalleryState> Galleries;
  // Picture images by stored name; why one could not be read.
  std::map<std::string, std::string> Images;
  // A stored name appears in at most one of Images and UnreadableImages, because the read either
  // returns or throws.
  std::map<std::string, std::string> UnreadableImages;
};

// The store's collection; the shown gallery from its slots when they are
// what the window edits, else from its file.
TState ReadState(TCollectionStore& store, bool shownFromSlots) {
  // Reads the settings and connection fields straight from the store as they are now.
  TState s;
  const TAppVars& a = store.AppVars;
  s.LastCollection = a.LastCollectionSFSFile;
  s.EditMode = a.EditMode;
  s.ShowLink = a.ShowLink;
  s.Host = store.Connection.FTPHost;
  s.User = store.Connection.FTPUsername;
  s.Password = store.Connection.FTPPassword;
  s.Folder = store.Connection.FTPFolder;
  s.CollectionTitle = a.CollectionTitle;
  s.ThemeID = a.LastThemeID;
  // With no open collection container, no image is read, so every picture's images count as
  // missing later in Lost.
  TSingleFileSystem* sfs = store.CollectionContainer.get();
  for (int i = 0; i < store.GalleryList.Count(); ++i) {
    const TGalleryDetails* g = store.GalleryList.Objects(i);
    // A list entry without details is skipped and never becomes a gallery in the state.
    if (g == nullptr) continue;
    const std::string id = store.GalleryList.Strings(i);
    // Keyed by gallery ID; a second entry with the same ID would write into the same state.
    TGalleryState& gs = s.Galleries[id];
    gs.Title = g->Title();
    gs.Removed = g->Removed;
    // The slots are loaded into own unless the window's slots are used instead, so reading never
    // alters the store's shown gallery.
    TPictureSlots own;
    const TPictureSlots* pictures = &own;
    // When shownFromSlots is set, the shown gallery is taken from the window's slots. This
    // captures edits that have not reached the file yet, as the state after an action needs.
    if (shownFromSlots && store.SlotsShown() && id == a.LastGalleryID) {
      pictures = &store.PictureSlots;
    } else {
      // A load failure is recorded, not thrown, so one broken gallery still lets the others and
      // the settings be compared.
      try {
        store.LoadGalleryPictures(own, id);
      } catch (const std::exception& e) {
        gs.Unreadable = e.what();
      }
    }
    // k runs from 0 while slots and image names are 1-based. Slot index 2 is picture 3, whose
    // names come from PictureImageName(id, 3, letter).
    for (int k = 0; k < pictures->Count(); ++k) {
      const TPictureDetails* p = pictures->Items(k);
      if (p == nullptr) continue;
      gs.Pictures[k + 1] = {p->Title(), p->Comment(), p->RotateDegree};
      // Each picture has up to four stored images, one per letter. Only those that exist are read,
      // so an absent one is simply left out of Images.
      for (const char letter : {'o', 'l', 'm', 't'}) {
        const std::string name = TCollectionStore::PictureImageName(id, k + 1, letter);
        try {
          // FileExists is checked first, so a missing image is never an error here. Lost reports
          // it as missing.
          if (sfs != nullptr && sfs->FileExists(name)) s.Images[name] = ReadStoredFile(*sfs, name);
        } catch (const std::exception& e) {
          s.UnreadableImages[name] = e.what();
        }
      }
    }
  }
  return s;
}

// True when value equals either the state before or after the action; a kill may leave any field
// old or new but nothing else.
template <class T>
bool OneOf(const T& value, const T& before, const T& after) {
  return value == before || value == after;
}

// What the reopened state p lost, measured against the states before and
// after the action.
std::vector<std::string> Lost(const TState& p, const TState& b, const TState& a) {
  // Each message names one thing the reopened state p got wrong; an empty result means nothing was
  // lost.
  std::vector<std::string> out;
  // The last collection must equal the one before exactly, not either side, since no action here
  // opens another collection.
  if (p.LastCollection != b.LastCollection)
    out.push_back("the last collection is " + Quoted(p.LastCollection) + ", not " +
                  Quoted(b.LastCollection));
  if (!OneOf(p.EditMode, b.EditMode, a.EditMode)) out.push_back("EditMode changed");
  if (!OneOf(p.ShowLink, b.ShowLink, a.ShowLink)) out.push_back("ShowLink changed");
  // A table of member pointers lets the five text fields share one check and one message form
  // instead of five copies.
  const struct {
    const char* Name;
    QString TState::*Field;
  } texts[] = {{"FTP host", &TState::Host},
               {"FTP user", &TState::User},
               {"FTP password", &TState::Password},
               {"FTP folder", &TState::Folder},
               {"collection title", &TState::CollectionTitle}};
  // Each field passes when it matches before or after. The message shows the reopened value and
  // the value before.
  for (const auto& t : texts)
    if (!OneOf(p.*t.Field, b.*t.Field, a.*t.Field))
      out.push_back(std::string(t.Name) + " is " + Quoted(p.*t.Field) + ", was " +
                    Quoted(b.*t.Field));
  if (!OneOf(p.ThemeID, b.ThemeID, a.ThemeID))
    out.push_back("the theme is \"" + p.ThemeID + "\", was \"" + b.ThemeID + '"');

  // A gallery ID is judged if either side had it. The reopened state may not add one that neither
  // had.
  std::set<std::string> ids;
  for (const auto& [id, g] : b.Galleries) ids.insert(id);
  for (const auto& [id, g] : a.Galleries) ids.insert(id);
  for (const auto& [id, g] : p.Galleries)
    if (!ids.count(id))
      out.push_back("gallery " + id + " " + Quoted(g.Title) + " came from nowhere");
  for (const std::string& id : ids) {
    const auto bg = b.Galleries.find(id);
    const auto ag = a.Galleries.find(id);
    // Either pointer is null when the gallery exists on only one side, as with a new or deleted
    // gallery.
    const TGalleryState* before = bg != b.Galleries.end() ? &bg->second : nullptr;
    const TGalleryState* after = ag != a.Galleries.end() ? &ag->second : nullptr;
    // The title used in messages comes from the side that has the gallery, preferring the one
    // before.
    const TGalleryState* either = before != nullptr ? before : after;
    const std::string gallery = "gallery " + id + " " + Quoted(either->Title);
    const auto pg = p.Galleries.find(id);
    // A missing gallery is a loss only when both sides had it. A gallery being created or deleted
    // may be absent after a kill.
    if (pg == p.Galleries.end()) {
      if (before != nullptr && after != nullptr) out.push_back(gallery + " is no longer listed");
      continue;
    }
    const TGalleryState& g = pg->second;
    // A title that matches neither side is wrong, for example "Summer" when before had "Holiday"
    // and after had "Holiday" too.
    const auto titleFits = [&](const TGalleryState* s) { return s && s->Title == g.Title; };
    if (!titleFits(before) && !titleFits(after))
      out.push_back(gallery + " is titled " + Quoted(g.Title));
    const auto removedFits = [&](const TGalleryState* s) { return s && s->Removed == g.Removed; };
    if (!removedFits(before) && !removedFits(after))
      out.push_back(gallery + (g.Removed ? " is removed" : " is shown again"));
    // A gallery whose pictures could not be loaded is always a loss, whatever the two sides held.
    if (!g.Unreadable.empty()) out.push_back(gallery + " cannot be read: " + g.Unreadable);
    // Every slot up to kCount is checked, so a picture in a slot that neither side used is caught.
    for (int slot = 1; slot <= TPictureSlots::kCount; ++slot) {
      const auto find = [slot](const TGalleryState* s) -> const TPictureText* {
        if (s == nullptr) return nullptr;
        const auto it = s->Pictures.find(slot);
        return it != s->Pictures.end() ? &it->second : nullptr;
      };
      // A gallery that only one side has is held to that side whole.
      const TPictureText* was = find(before != nullptr ? before : after);
      const TPictureText* will = find(after != nullptr ? after : before);
      const TPictureText* now = find(&g);
      const std::string picture = gallery + " picture " + std::to_string(slot);
      // A picture absent after the restart is a loss only when both sides had it. Deleting or
      // adding it may leave it absent.
      if (now == nullptr) {
        if (was != nullptr && will != nullptr)
          out.push_back(picture + " " + Quoted(was->Title) + " is lost");
        continue;
      }
      // A picture that neither side had in this slot means data came from somewhere else or was
      // misplaced.
      if (was == nullptr && will == nullptr) {
        out.push_back(picture + " " + Quoted(now->Title) + " came from nowhere");
        continue;
      }
      // Compares one text field through a member pointer and treats a missing side as no match.
      const auto fits = [](const TPictureText* t, const QString TPictureText::*f,
                           const QString& v) { return t != nullptr && t->*f == v; };
      // The value shown as the old one in messages, preferring before.
      const TPictureText* known = was != nullptr ? was : will;
      if (!fits(was, &TPictureText::Title, now->Title) &&
          !fits(will, &TPictureText::Title, now->Title))
        out.push_back(picture + " is titled " + Quoted(now->Title) + ", was " +
                      Quoted(known->Title));
      if (!fits(was, &TPictureText::Comment, now->Comment) &&
          !fits(will, &TPictureText::Comment, now->Comment))
        out.push_back(picture + " has the comment " + Quoted(now->Comment) + ", was " +
                      Quoted(known->Comment));
      // Every picture present after the restart must have all four of its images readable and
      // decodable, whether or not either side had them.
      for (const char letter : {'o', 'l', 'm', 't'}) {
        const std::string name = TCollectionStore::PictureImageName(id, slot, letter);
        // substr(1) drops the first character of the stored name for the message.
        const std::string shown = picture + " image " + name.substr(1);
        if (const auto bad = p.UnreadableImages.find(name); bad != p.UnreadableImages.end()) {
          out.push_back(shown + " cannot be read: " + bad->second);
          continue;
        }
        const auto image = p.Images.find(name);
        if (image == p.Images.end()) {
          out.push_back(shown + " is missing");
          continue;
        }
        const std::string& bytes = image->second;
        try {
          // Decoding proves that the bytes are a whole picture and not a partly written one, which
          // an equal-bytes test alone would not show for an image neither side had.
          DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        } catch (const std::exception& e) {
          out.push_back(shown + " does not decode: " + e.what());
          continue;
        }
        const auto same = [&](const TState& s) {
          const auto it = s.Images.find(name);
          return it != s.Images.end() && it->second == bytes;
        };
        // An image is held to old or new bytes only when one of the two sides had it. Otherwise
        // decoding alone is required.
        const bool imageKnown = b.Images.count(name) || a.Images.count(name);
        // The bytes must equal those of before or after exactly; any mix of the two fails here.
        if (imageKnown && !same(b) && !same(a)) out.push_back(shown + " is neither old nor new");
      }
      // Each part may be old or new, and the picture still a mix: it is one
      // of the two whole, its images, texts and rotation together.
      const auto whole = [&](const TPictureText* t, const TState& s) {
        if (t == nullptr) return std::string("none");
        std::string key = (t->Title + QChar(0) + t->Comment).toStdString() + '\0' +
                          std::to_string(t->RotateDegree);
        for (const char letter : {'o', 'l', 'm', 't'}) {
          const auto it = s.Images.find(TCollectionStore::PictureImageName(id, slot, letter));
          key += '\0' + (it != s.Images.end() ? it->second : std::string("missing"));
        }
        return key;
      };
      // The reopened picture must equal the whole old one or the whole new one. An old title with
      // a new image, for example, passes each field's check above but fails here.
      const std::string got = whole(now, p);
      // The old key is built from before's images when before has the gallery, else from after's.
      // This pairs each side's texts with the same side's images.
      if (got != whole(was, before != nullptr ? b : a) &&
          got != whole(will, after != nullptr ? a : b))
        out.push_back(picture + " " + Quoted(now->Title) +
                      " is neither the old picture nor the new one whole");
    }
  }
  // Returns every loss found, not only the first; callers count the lines and print some of them.
  return out;
}

// --- The program started again on a copy

QString SettingsPathIn(const QString& folder) {
  // The copies use a fixed layout: the settings container under program/ and the collection under
  // collection/, inside the given folder.
  return folder + QStringLiteral("/program/") + SettingsContainerName;
}
QString CollectionPathIn(const QString& folder) {
  return folder + QStringLiteral("/collection/") + kCollectionFile;
}

// As the start-up reads the containers; what fails is told.  A missing file
// is never opened: the store would make a new one, or take the user's own
// settings.
std::vector<std::string> Reopen(TCollectionStore& store, const QString& folder,
                                const QString& resources) {
  // Both files are checked before anything is opened, since opening a missing one would make a new
  // container or use the user's own settings instead of the copy.
  if (!QFileInfo::exists(SettingsPathIn(folder))) return {"the settings container is missing"};
  if (!QFileInfo::exists(CollectionPathIn(folder))) return {"the collection is missing"};
  // The order follows start-up: resources, settings, then app settings, connection and theme list.
  // The theme list must be loaded before the collection settings are checked against it.
  store.OpenResourceContainer(resources);
  store.OpenSettingsContainer(SettingsPathIn(folder));
  // OpenSettingsContainer leaves the pointer empty when the open fails, and that is told instead
  // of reading settings from nothing.
  if (!store.SettingsContainer) return {"the settings container does not open"};
  store.LoadAppSettings();
  store.LoadConnection();
  store.LoadThemeList();
  store.OpenCollectionContainer(CollectionPathIn(folder));
  // The store's open error is added to the message so the failure can be told apart from a missing
  // file.
  if (!store.CollectionContainer)
    return {"the collection does not open: " + store.CollectionOpenError().toStdString()};
  TAppVars& a = store.AppVars;
  store.LoadCollectionSettings();
  // A theme ID the list lacks is replaced by the start-up theme, as the window does. An unknown
  // theme left by a kill then counts as theme "13".
  if (store.ThemeList.IndexOf(a.LastThemeID) < 0) a.LastThemeID = kStartupTheme;
  // The gallery list is loaded only after the collection settings, so LastGalleryID below is the
  // one the reopened collection holds.
  store.LoadGalleryList();
  // An ID not in the list shows the first gallery that is not removed.
  std::string shown = a.LastGalleryID;
  if (store.GalleryList.Find(shown) == nullptr) {
    shown.clear();
    for (int i = 0; i < store.GalleryList.Count() && shown.empty(); ++i)
      if (const TGalleryDetails* g = store.GalleryList.Objects(i); g && !g->Removed)
        shown = store.GalleryList.Strings(i);
  }
  // With no gallery that is not removed, nothing is loaded, and that is not a failure.
  if (shown.empty()) return {};
  // A throw while loading the shown gallery is turned into a message, as a start-up that cannot
  // show it would fail.
  try {
    store.LoadShownGallery(shown);
  } catch (const std::exception& e) {
    return {"the shown gallery " + shown + " does not load: " + e.what()};
  }
  return {};
}

// The program started again on the disk files in work, checked against the
// states before and after the action, and its next publish against a whole
// one from the same server.
std::vector<std::string> CheckRestart(const QString& work, const QString& resources,
                                      const TState& before, const TState& after,
                                      const TServer& server) {
  // A fresh store per check, so nothing from the window or an earlier copy is carried into the
  // restart.
  TCollectionStore store;
  std::vector<std::string> lost = Reopen(store, work, resources);
  // When the copy does not even reopen, that single reason is all that is returned.
  if (!lost.empty()) return lost;
  // With false, every gallery, the shown one too, is read from the reopened file. This is what a
  // restart actually has.
  lost = Lost(ReadState(store, false), before, after);
  // Adds whatever test::Unsound reports about the collection container itself, each prefixed so
  // the source is clear.
  if (TSingleFileSystem* sfs = store.CollectionContainer.get())
    for (std::string& f : test::Unsound(*sfs)) lost.push_back("the collection: " + f);
  // The next publish runs on a copy of the server as it was at the point, so the point's server is
  // left for the whole publish.
  TServer next = server;
  const TRunResult run = PublishOn(store, next, false);
  // A publish that did not finish reports all its messages joined on one line.
  if (!run.Whole) {
    std::string said;
    for (const QString& m : run.Messages) said += " " + m.toStdString();
    lost.push_back("the next publish did not finish:" + said);
  }
  // The whole publish runs after the next one, on the same store, against its own copy of the
  // point's server. The two results are then compared file by file.
  TServer whole = server;
  PublishOn(store, whole, true);
  for (std::string& l : ServerDifferences(next, whole)) lost.push_back(std::move(l));
  return lost;
}

// --- The copies

// Where the program is started again on a copy: each close of a container
// syncs it, which on a disk costs more than all the rest of a check, and on
// a memory file system nothing.
QString ScratchRoot() {
  // /dev/shm is used only when it is a directory that can be written; otherwise the system temp
  // folder is used.
  const QFileInfo shm(QStringLiteral("/dev/shm"));
  return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

// Every stamp a new two-second tick, so that every write a stamp can cause
// is made, the same in every run.
class TTickingClock : public TClock {
 public:
  // Installs itself as the clock for its whole lifetime and uninstalls on destruction, so one
  // instance must outlive every window in the test.
  TTickingClock() { SetClock(this); }
  ~TTickingClock() override { SetClock(nullptr); }
  TTickingClock(const TTickingClock&) = delete;
  TTickingClock& operator=(const TTickingClock&) = delete;
  // Each call adds 2 before returning, so the first stamp is the base plus 2 and the next the base
  // plus 4. No two stamps are equal, so no stamp-driven write is skipped.
  int64_t UnixNow() override { return Now += 2; }

 private:
  int64_t Now = 1700000000;
};

// A disk file as a point found it, against the point before: its size
// (-1: gone) and the blocks that differ.
struct TFileChange {
  // Names are relative, such as "collection/" followed by the collection file name, so one change
  // list can be replayed into any folder.
  QString Name;
  qsizetype Size = -1;
  // Offset and bytes of each kBlock-sized block that differs from the file as the point before
  // left it.
  std::vector<std::pair<qsizetype, QByteArray>> Blocks;
};

// Where says which write the point precedes; Changes turn the previous point's disk into this one;
// Server is the server at that instant.
struct TPoint {
  std::string Where;
  std::vector<TFileChange> Changes;
  TServer Server;
};

// Block size of the diffs between points. A smaller block stores less per write, and a larger one
// fewer entries.
constexpr qsizetype kBlock = 4096;

// The containers' disk files (relative names) as the points so far left them.
using TDiskFiles = std::map<QString, QByteArray>;

// Replays one point's changes onto the disk left by the points before. Applying every point in
// order from the first rebuilds each disk exactly.
void Apply(TDiskFiles& files, const std::vector<TFileChange>& changes) {
  for (const TFileChange& c : changes) {
    // Size -1 marks a file that was gone at this point.
    if (c.Size < 0) {
      files.erase(c.Name);
      continue;
    }
    QByteArray& bytes = files[c.Name];
    // Resizing first truncates a file that shrank. A grown file's new tail is always covered by
    // recorded blocks, since Take compares it with an empty slice.
    bytes.resize(c.Size);
    // Blocks outside the list keep the bytes the earlier points wrote there.
    for (const auto& [at, block] : c.Blocks) bytes.replace(at, block.size(), block);
  }
}

// The files written afresh into folder.
void Materialise(const TDiskFiles& files, const QString& folder) {
  // The folder is emptied first, so a file the previous copy had but this disk lacks does not
  // remain.
  QDir(folder).removeRecursively();
  for (const auto& [name, bytes] : files) {
    const QString path = folder + u'/' + name;
    // Parent folders are made for each file, since the names carry program/ or collection/.
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::WriteDiskFile(path, bytes);
  }
}

// Before every write to the collection or the settings container, what a
// kill at that instant leaves of both (kept as the blocks that changed since
// the point before), with the server as it is then.
class TKillPoints : public TDiskFaults {
 public:
  // The two watched folders are keyed by part name. Only the resources file's name is kept, to
  // skip it in the program folder.
  TKillPoints(const QString& collectionFolder, const QString& programFolder,
              const QString& resources, std::function<TServer()> server)
      : Folders{{QStringLiteral("collection"), collectionFolder},
                {QStringLiteral("program"), programFolder}},
        Resources(QFileInfo(resources).fileName()),
        Server(std::move(server)) {}

  // Take runs before the write lands, so each point is the disk a kill just before this write
  // would leave. The message names the size, file, offset and the last stored file written whole.
  int BeforeWrite(const std::string& file, int64_t offset, int32_t count) override {
    if (Watched(file))
      Take("a write of " + std::to_string(count) + " bytes to " +
           QFileInfo(QString::fromStdString(file)).fileName().toStdString() + " at " +
           std::to_string(offset) + (LastStored.empty() ? "" : ", after " + LastStored));
    return 0;
  }
  // Growths are counted but taken as no point, since the write that follows gets its own.
  int BeforeGrow(const std::string& file, int64_t) override {
    if (Watched(file)) ++Growths;
    return 0;
  }

  // The server is read first, so the point pairs the disk with the server of the same instant.
  void Take(const std::string& where) {
    TPoint point{where, {}, Server()};
    std::set<QString> seen;
    for (const auto& [part, folder] : Folders)
      for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) {
        // The resources container is not part of what a kill can damage here, so it is never
        // snapshotted or diffed.
        if (part == QStringLiteral("program") && f.fileName() == Resources) continue;
        const QString name = part + u'/' + f.fileName();
        seen.insert(name);
        QByteArray now = test::ReadDiskFile(f.filePath());
        const auto last = Last.find(name);
        // A file unchanged since the last point adds no change, so a point holds only what moved.
        if (last != Last.end() && last->second == now) continue;
        const QByteArray was = last != Last.end() ? last->second : QByteArray();
        TFileChange change{name, now.size(), {}};
        // Each block of the new bytes is compared with the same range of the old. Example: a
        // 9000-byte file rewritten only at byte 5000 records the single block at 4096.
        for (qsizetype at = 0; at < now.size(); at += kBlock) {
          const QByteArray block = now.mid(at, kBlock);
          if (block != was.mid(at, kBlock)) change.Blocks.emplace_back(at, block);
        }
        point.Changes.push_back(std::move(change));
        // Last now holds the full bytes this point saw, which the next point diffs against.
        Last[name] = std::move(now);
      }
    // A file seen at an earlier point but absent now is recorded as deleted and dropped from Last.
    for (auto it = Last.begin(); it != Last.end();) {
      if (seen.count(it->first)) {
        ++it;
        continue;
      }
      point.Changes.push_back({it->first, -1, {}});
      it = Last.erase(it);
    }
    Points.push_back(std::move(point));
  }

  // The first point is the state before the action and, once the test takes it, the last is the
  // state after the whole action; the writes lie between.
  std::vector<TPoint> Points;
  int Growths = 0;
  // The last stored file written whole, to tell where a point is.
  std::string LastStored;

 private:
  // A file is watched when its cleaned directory equals one of the two folders. In the program
  // folder the resources file is excluded.
  bool Watched(const std::string& file) const {
    const QFileInfo info(QString::fromStdString(file));
    const QString dir = QDir::cleanPath(info.absolutePath());
    for (const auto& [part, folder] : Folders)
      if (dir == QDir::cleanPath(folder))
        return part != QStringLiteral("program") || info.fileName() != Resources;
    return false;
  }

  // A std::map, so the collection folder is always scanned before the program folder and names
  // come out in the same order every run.
  std::map<QString, QString> Folders;
  QString Resources;
  std::function<TServer()> Server;
  // Full bytes of each watched file as the last point saw them.
  TDiskFiles Last;
};

using test::TInstalled;

// --- The world of one action: a published collection in a started window

struct TPictureSetup {
  // Gallery is the gallery ID and Slot is 1-based. Color fills every image of the picture, so
  // pictures differ in their bytes.
  const char* Gallery;
  int Slot;
  const char* Title;
  const char* Comment;
  QColor Color;
};

// Five pictures in three galleries, with gaps in the slots, so slot checks meet both used and
// empty slots.
const TPictureSetup kPictures[] = {
    {"1", 1, "Cake", "Three tiers", QColor(200, 40, 40)},
    {"1", 3, "Dance", "The first dance", QColor(40, 160, 40)},
    {"2", 2, "Beach", "Sand and sea", QColor(40, 40, 200)},
    {"2", 4, "Hills", "Green, then grey", QColor(160, 160, 40)},
    {"3", 1, "Roses", "Red ones", QColor(160, 40, 160)},
};

class TWorld {
 public:
  TWorld() {
    // The collection lives in its own collection/ folder, which TKillPoints watches apart from the
    // program folder.
    Fixture.CollectionPath = Fixture.Dir.path() + QStringLiteral("/collection/") + kCollectionFile;
    QDir().mkpath(QFileInfo(Fixture.CollectionPath).absolutePath());
    // Two themes, 13 and 14, give the Appearance action a theme to change to and Reopen a known
    // fallback.
    Fixture.MakeResources(test::TwoThemes(), {{"\\Themes\\13\\qvl.css", "body { color: #123 }"},
                                              {"\\Themes\\13\\qvl_bg_a.gif", "a13"},
                                              {"\\Themes\\14\\qvl.css", "body { color: #456 }"},
                                              {"\\Themes\\14\\qvl_bg_b.gif", "b14"},
                                              {"\\Themes\\qvl-button.gif", "button"}});
    // The galleries get IDs "1", "2" and "3"; the lambda fills their pictures in the newly made
    // collection.
    Fixture.MakeCollection(
        QStringLiteral("Jane's Photos"),
        {{"1", QStringLiteral("Wedding")},
         {"2", QStringLiteral("Holiday")},
         {"3", QStringLiteral("Garden")}},
        {}, [](TCollectionStore& store) {
          // Slots are gathered per gallery first, so each gallery's pictures are saved once.
          std::map<std::string, TPictureSlots> galleries;
          for (const TPictureSetup& p : kPictures) {
            auto details = std::make_unique<TPictureDetails>();
            details->ID = std::to_string(p.Slot);
            details->SetTitle(QString::fromUtf8(p.Title));
            details->SetComment(QString::fromUtf8(p.Comment));
            // Slots are 0-based in Set, so Slot 3 goes to index 2.
            galleries[p.Gallery].Set(p.Slot - 1, std::move(details));
            const auto put = [&](char letter, int width, int height) {
              // Each picture gets all four images encoded as JPG, matching the four letters
              // ReadState and Lost look for.
              WriteStoredFile(
                  *store.CollectionContainer,
                  TCollectionStore::PictureImageName(p.Gallery, p.Slot, letter),
                  test::EncodePicture(test::FilledImage(width, height, p.Color), "JPG"));
            };
            put('o', 330, 220);
            put('l', 330, 220);
            put('m', 545, 364);
            put('t', 103, 68);
          }
          // Saving per gallery writes the picture texts that the images above belong to.
          for (const auto& [id, pictures] : galleries) store.SaveGalleryPictures(pictures, id);
        });
    // The image offered whenever the window asks for a picture file, used by the action that
    // stores a picture over a published one.
    PicturePath = Fixture.Dir.filePath(QStringLiteral("new.png"));
    test::FilledImage(320, 240, QColor(30, 200, 200)).save(PicturePath);

    Form = test::StartForm(Fixture);
    Form->ChoosePictureFile = [this](QWidget*) { return PicturePath; };
    // Every publish dialog gets a client that registers itself in Live, so kill points see the
    // server in the middle of an upload.
    Form->PublishDialog = PublishDialogOn(
        [this] { return std::make_unique<TServerClient>(Server, Live); },
        [this](TPublishDialog& dialog) {
          dialog.ShowMessage = [this](const QString& text) { Messages.push_back(text); };
        });
    // The connection is set and saved before the first publish, so the FTP fields are on disk
    // before any action.
    TConnectionDetails c;
    c.Assign(Form->Store.Connection);
    c.FTPHost = QStringLiteral("ftp.example");
    c.FTPUsername = QStringLiteral("alice");
    c.FTPPassword = QStringLiteral("s3cret pass");
    c.FTPFolder = QStringLiteral("/www/");
    Form->Store.SetConnection(c);
    Form->Store.SaveAppSettings();
    Form->Store.SaveConnection();
    // A publish of every gallery to /www/, so each action starts from a collection the server
    // fully has.
    Form->AppVars.PublishAll = true;
    Form->Publish();
    // Waits for any gallery switch the publish asked for before the first action runs.
    Settle();
  }

  // The switch or reload a command asked for has run.
  void Settle() {
    // Runs events until no gallery switch is pending, failing the check if that never happens.
    EXPECT_TRUE(test::ProcessUntil([this] { return !Form->GallerySwitchPending(); }));
  }

  void Activate() {
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  // During an upload the running client's copy is the server; otherwise the last written-back
  // state is.
  TServer ServerNow() const { return Live != nullptr ? Live->Now() : Server; }

  test::TProgramFixture Fixture;
  std::unique_ptr<TMainForm> Form;
  TServer Server;
  TServerClient* Live = nullptr;
  std::vector<QString> Messages;
  QString PicturePath;
};

// Fails with std::bad_cast if the modal dialog is of another type.
TEditGalleryDialog& Appearance(QWidget& dialog) {
  return dynamic_cast<TEditGalleryDialog&>(dialog);
}

// Finds the first item with exactly this text and returns its row.
int RowOf(QListWidget& list, const QString& text) {
  return list.row(list.findItems(text, Qt::MatchExactly).value(0));
}

// Appearance opened from its tool button and answered by act.
void RunAppearance(TWorld& w, const std::function<void(TEditGalleryDialog&)>& act) {
  // The script answers the dialog when it opens modally. Done confirms it was answered.
  TModalScript script(
      {{QStringLiteral("EditGalleryDialog"), [&](QWidget& d) { act(Appearance(d)); }}});
  w.Form->ToolButtonEdit->click();
  EXPECT_TRUE(script.Done());
  w.Settle();
}

// Sets the title field, then presses Return in the dialog to accept it.
TModalScript::TAction EnterTitle(const QString& title) {
  return [title](QWidget& d) {
    d.findChild<QLineEdit*>(QStringLiteral("TntEditTitle"))->setText(title);
    test::PressKey(d, Qt::Key_Return);
  };
}

struct TAction {
  const char* Name;
  // Beyond the published collection, before the copies start.
  std::function<void(TWorld&)> Arrange;
  std::function<void(TWorld&)> Act;
  // Whether the action did what it is for, in the window and on the server.
  std::function<bool(const TState&, const TServer&)> Done;
};

const TGalleryState* GalleryOf(const TState& s, const std::string& id) {
  const auto it = s.Galleries.find(id);
  return it != s.Galleries.end() ? &it->second : nullptr;
}

const TPictureText* PictureOf(const TState& s, const std::string& id, int slot) {
  const TGalleryState* g = GalleryOf(s, id);
  if (g == nullptr) return nullptr;
  const auto it = g->Pictures.find(slot);
  return it != g->Pictures.end() ? &it->second : nullptr;
}

// Writes is the number of points between before and after. Lost counts the points, the final one
// included, whose restart lost anything.
struct TActionResult {
  std::string Name;
  size_t Writes = 0;
  int Growths = 0;
  int Lost = 0;
  // Even the state the whole action left.
  bool EndLost = false;
  // The first lost line with where it happened, for the summary.
  std::string First;
};

// The window commands the sweeps take.
std::vector<TAction> Actions() {
  // Builds an Arrange that clicks the thumbnail of a 1-based slot, selecting that picture before
  // the action.
  const auto select = [](int slot) {
    return
        [slot](TWorld& w) { w.Form->ThumbClick(*w.Form->Thumbs[static_cast<size_t>(slot - 1)]); };
  };
  return {
      {"a publish to a new folder", nullptr,
       [](TWorld& w) {
         // Changes the FTP folder to /new/, so the publish that follows uploads everything to a
         // folder the server lacks.
         TModalScript options({{QStringLiteral("PublishOptionDialog"), [](QWidget& d) {
                                  d.findChild<QLineEdit*>(QStringLiteral("TntEditFTPFolder"))
                                      ->setText(QStringLiteral("/new/"));
                                  test::Click(QStringLiteral("TntButtonOk"))(d);
                                }}});
         w.Form->ToolButtonPublishOptions->click();
         EXPECT_TRUE(options.Done());
         w.Form->ToolButtonPublish->click();
         w.Settle();
       },
       [](const TState& s, const TServer& server) {
         // Done when the settings hold /new/ and the server has its index page.
         return s.Folder == QStringLiteral("/new/") && server.Files.count("/new/index.html");
       }},
      {"a picture stored over a published one", select(3),
       [](TWorld& w) {
         // Slot 3 of gallery 1 is the published "Dance"; the new picture with a new title replaces
         // it.
         TModalScript title(
             {{QStringLiteral("AddPictureDialog"), EnterTitle(QStringLiteral("Dance again"))}});
         w.Form->ThumbToolPicture->click();
         EXPECT_TRUE(title.Done());
       },
       [](const TState& s, const TServer&) {
         const TPictureText* p = PictureOf(s, "1", 3);
         return p && p->Title == QStringLiteral("Dance again");
       }},
      {"a picture rotated", select(1),
       [](TWorld& w) {
         // Rotation is confirmed through the dialog's OK button; Done expects -90 degrees on slot
         // 1.
         TModalScript turn(
             {{QStringLiteral("RotateDialog"), test::Click(QStringLiteral("TntButtonOk"))}});
         w.Form->ThumbToolRotate->click();
         EXPECT_TRUE(turn.Done());
       },
       [](const TState& s, const TServer&) {
         const TPictureText* p = PictureOf(s, "1", 1);
         return p && p->RotateDegree == -90;
       }},
      {"a new gallery", nullptr,
       [](TWorld& w) {
         // The new gallery is named Autumn; Done expects it under ID "100", the ID the window
         // gives it.
         TModalScript name(
             {{QStringLiteral("NewGalleryDialog"), EnterTitle(QStringLiteral("Autumn"))}});
         w.Form->ToolButtonNew->click();
         EXPECT_TRUE(name.Done());
         w.Settle();
       },
       [](const TState& s, const TServer&) {
         const TGalleryState* g = GalleryOf(s, "100");
         return g && g->Title == QStringLiteral("Autumn");
       }},
      {"Appearance: a new title, a gallery removed, a new theme", nullptr,
       [](TWorld& w) {
         // One dialog renames Holiday to Summer, removes Garden and picks the theme at row 1. Done
         // expects the theme ID "14" for that row.
         RunAppearance(w, [](TEditGalleryDialog& d) {
           QListWidget& current = *d.TntListBoxCurrent;
           SetItemIndex(current, RowOf(current, QStringLiteral("Holiday")));
           TModalScript title(
               {{QStringLiteral("NewGalleryDialog"), EnterTitle(QStringLiteral("Summer"))}});
           d.TntButtonTitle->click();
           EXPECT_TRUE(title.Done());
           SetItemIndex(current, RowOf(current, QStringLiteral("Garden")));
           d.TntButtonRemove->click();
           SetItemIndex(*d.TntListBoxTheme, 1);
           d.TntButtonOk->click();
         });
       },
       [](const TState& s, const TServer&) {
         const TGalleryState* renamed = GalleryOf(s, "2");
         const TGalleryState* removed = GalleryOf(s, "3");
         return renamed && renamed->Title == QStringLiteral("Summer") && removed &&
                removed->Removed && s.ThemeID == "14";
       }},
      {"Appearance: a gallery deleted", nullptr,
       [](TWorld& w) {
         // Holiday is removed first, then deleted from the removed list, where it is the only
         // entry at row 0.
         RunAppearance(w, [](TEditGalleryDialog& d) {
           QListWidget& current = *d.TntListBoxCurrent;
           SetItemIndex(current, RowOf(current, QStringLiteral("Holiday")));
           d.TntButtonRemove->click();
           SetItemIndex(*d.TntListBoxRemoved, 0);
           d.TntButtonDelete->click();
           d.TntButtonOk->click();
         });
       },
       [](const TState& s, const TServer&) { return !GalleryOf(s, "2") && GalleryOf(s, "3"); }},
      {"a picture deleted", select(3),
       [](TWorld& w) {
         // Slot 3 of gallery 1 is deleted; Done also requires slot 1 to remain.
         TModalScript remove(
             {{QStringLiteral("DeleteDialog"), test::Click(QStringLiteral("TntButtonDelete"))}});
         w.Form->ThumbToolDelete->click();
         EXPECT_TRUE(remove.Done());
       },
       [](const TState& s, const TServer&) {
         return GalleryOf(s, "1") && !PictureOf(s, "1", 3) && PictureOf(s, "1", 1);
       }},
      {"the closing saves, a title and comment edit pending",
       [](TWorld& w) {
         // The edits are made in Arrange and left unsaved, so only the close writes them and the
         // points cover that save.
         w.Form->ThumbClick(*w.Form->Thumbs[0]);
         w.Form->TntEditPictureTitle->setText(QStringLiteral("Cake, cut"));
         w.Form->TntRichEditPictureComment->setPlainText(
             QStringLiteral("Three tiers\nand a cherry"));
         EXPECT_TRUE(w.Form->Store.GallerySavePending());
       },
       [](TWorld& w) { w.Form->close(); },
       [](const TState& s, const TServer&) {
         const TPictureText* p = PictureOf(s, "1", 1);
         // The comment is expected back with CRLF line ends, as stored, although it was typed with
         // a single newline.
         return p && p->Title == QStringLiteral("Cake, cut") &&
                p->Comment == QStringLiteral("Three tiers\r\nand a cherry");
       }},
  };
}

TEST(MainFormKillSweep, EveryWriteOfACommandLeavesWhatTheNextPublishCompletes) {
  // Each action gets a fresh world, and all actions share one clock and one scratch folder.
  const std::vector<TAction> actions = Actions();
  // The ticking clock outlives every world in the loop, so no window ever runs without it.
  TTickingClock clock;
  QTemporaryDir scratch(ScratchRoot() + QStringLiteral("/qv-kill-sweep-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  std::vector<TActionResult> results;
  for (const TAction& action : actions) {
    SCOPED_TRACE(action.Name);
    TWorld w;
    // Without a whole first publish the action's checks would mean nothing, so the action is
    // skipped with the reason.
    if (!w.Form->StartupDone() || !w.Messages.empty() || !w.Server.Files.count("/www/index.html")) {
      ADD_FAILURE() << "the collection was not published whole"
                    << (w.Messages.empty() ? "" : ": " + w.Messages.front().toStdString());
      continue;
    }
    if (action.Arrange) action.Arrange(w);
    w.Activate();

    // Watches the collection and program folders. The server callback lets each point capture an
    // upload in flight.
    TKillPoints points(QFileInfo(w.Fixture.CollectionPath).absolutePath(), w.Fixture.ProgramFolder,
                       w.Fixture.ResourcesPath(), [&w] { return w.ServerNow(); });
    // Beside the copies: a writable open syncs it when it closes.
    const QString resources = scratch.filePath(ResourceContainerName);
    QFile::remove(resources);
    QFile::copy(w.Fixture.ResourcesPath(), resources);
    // Only writes made during the action name the last stored file in points; the connection is
    // dropped afterwards.
    const QMetaObject::Connection told = QObject::connect(
        &w.Form->Store, &TCollectionStore::StoredFileWritten,
        [&points](const QString& name) { points.LastStored = name.toStdString(); });
    // Taken before the faults are installed: it holds every file whole, since Last is still empty.
    points.Take("before the action");
    {
      // Faults act only within this scope, so the reading and checking after it make no points.
      const TInstalled installed(points);
      action.Act(w);
    }
    QObject::disconnect(told);
    // Read from the window's slots, so the state after the action includes any edit still held in
    // the window.
    const TState after = ReadState(w.Form->Store, true);
    EXPECT_TRUE(action.Done(after, w.ServerNow())) << "the action did not do its work";
    points.Take("after the whole action");
    // Its timers must not run in the event loops of the checks.
    w.Form.reset();
    const std::vector<TPoint>& all = points.Points;
    // The first and last points are not writes. Five points, for example, mean three writes.
    const size_t writes = all.size() - 2;

    const QString work = scratch.filePath(QStringLiteral("work"));
    TDiskFiles disk;
    // Applying the first point's changes, all files whole, starts the replay.
    Apply(disk, all.front().Changes);
    TState before;
    {
      Materialise(disk, work);
      TCollectionStore store;
      // The state before is read from a restarted copy, not the window, so both are judged the way
      // a restart reads them.
      const std::vector<std::string> failed = Reopen(store, work, resources);
      if (!failed.empty()) {
        ADD_FAILURE() << "before the action: " << failed.front();
        continue;
      }
      before = ReadState(store, false);
    }
    const auto check = [&](const TPoint& point) {
      Materialise(disk, work);
      return CheckRestart(work, resources, before, after, point.Server);
    };
    // The measure itself: the state before the action loses nothing.
    if (const std::vector<std::string> lost = check(all.front()); !lost.empty()) {
      ADD_FAILURE() << "before the action: " << lost.front();
      continue;
    }

    TActionResult result;
    result.Name = action.Name;
    result.Writes = writes;
    result.Growths = points.Growths;
    // Each later point's changes are applied to the running disk, so point n is checked on the
    // disk as it was at n.
    for (size_t n = 1; n < all.size(); ++n) {
      const TPoint& point = all[n];
      Apply(disk, point.Changes);
      const std::vector<std::string> lost = check(point);
      if (lost.empty()) continue;
      // The last point is the action's end, not a kill, so EndLost marks a loss that even a
      // finished action has.
      const bool end = n + 1 == all.size();
      result.EndLost = end;
      const std::string where =
          (end ? std::string()
               : "write " + std::to_string(n) + " of " + std::to_string(writes) + ", ") +
          point.Where;
      // The state the whole action left is always told: a loss there is
      // no kill's.
      if (++result.Lost <= kPointsTold || end) {
        SCOPED_TRACE(where);
        std::string text;
        for (size_t k = 0; k < lost.size() && k < kLinesTold; ++k) text += "\n  " + lost[k];
        if (lost.size() > kLinesTold) text += "\n  ...";
        ADD_FAILURE() << lost.size() << " things lost:" << text;
      }
      // Only the first loss is kept for the summary line.
      if (result.First.empty()) result.First = where + ": " + lost.front();
    }
    // Counts the final point too, so the total is writes + 1.
    EXPECT_EQ(result.Lost, 0) << result.Lost << " of " << writes + 1
                              << " points lost something; the first, " << result.First;
    results.push_back(result);
  }

  // Printed after every action, so the sizes of all sweeps can be compared in one place.
  std::printf("\nKill sweep: points that lost something, of the writes of each action\n");
  for (const TActionResult& r : results)
    std::printf("  %-55s %4zu writes %3d growths %4d lost%s%s%s\n", r.Name.c_str(), r.Writes,
                r.Growths, r.Lost, r.EndLost ? ", also after the whole action" : "",
                r.First.empty() ? "" : "\n      first: ", r.First.c_str());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A power cut in a command: every disk a cut may leave of the collection
// (the file as last synced plus any of the writes since, in any order),
// started again with its settings and checked as after a kill.  The
// settings container is synced at each of its writes, so it is taken as the
// command left it.
TEST(MainFormPowerCut, EveryDiskACutMayLeaveHoldsWhatTheNextPublishCompletes) {
  // Only these actions are swept for cuts; each must match an action name exactly.
  const std::set<std::string> taken = {"a new gallery", "a picture stored over a published one",
                                       "a picture rotated", "a picture deleted",
                                       "Appearance: a gallery deleted"};
  TTickingClock clock;
  QTemporaryDir scratch(ScratchRoot() + QStringLiteral("/qv-power-cut-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  std::printf("\nPower cut: disks a cut may leave, and those that lost something\n");
  for (const TAction& action : Actions()) {
    if (!taken.count(action.Name)) continue;
    SCOPED_TRACE(action.Name);
    TWorld w;
    ASSERT_TRUE(w.Form->StartupDone() && w.Messages.empty());
    if (action.Arrange) action.Arrange(w);
    w.Activate();
    // The collection is synced before recording starts, so the recorder's base is a disk a cut can
    // really leave.
    ASSERT_TRUE(w.Form->Store.SyncCollection());
    const std::string collection = w.Fixture.CollectionPath.toStdString();
    // Records every write and sync to the collection file, so it can rebuild each disk a cut may
    // leave.
    test::TCutRecorder recorder(collection);
    {
      const TInstalled installed(recorder);
      action.Act(w);
    }
    const TState after = ReadState(w.Form->Store, true);
    EXPECT_TRUE(action.Done(after, w.Server)) << "the action did not do its work";
    // The settings are taken as the whole action left them, since they are synced at each write.
    const QByteArray settings = test::ReadDiskFile(SettingsPathIn(w.Fixture.Dir.path()));
    w.Form.reset();

    const QString work = scratch.filePath(QStringLiteral("work"));
    const QString resources = scratch.filePath(ResourceContainerName);
    QFile::remove(resources);
    QFile::copy(w.Fixture.ResourcesPath(), resources);
    // Each copy pairs the fixed settings with one possible collection disk, in the folder layout
    // Reopen expects.
    const auto materialise = [&](const std::vector<uint8_t>& disk) {
      Materialise({{QStringLiteral("program/") + SettingsContainerName, settings},
                   {QStringLiteral("collection/") + kCollectionFile,
                    QByteArray(reinterpret_cast<const char*>(disk.data()),
                               static_cast<qsizetype>(disk.size()))}},
                  work);
    };
    // The state before is built from the base of the first interval, the disk as synced before the
    // action.
    const auto intervals = recorder.AllIntervals();
    ASSERT_FALSE(intervals.empty());
    TState before;
    {
      materialise(intervals.front().Base);
      TCollectionStore store;
      const std::vector<std::string> failed = Reopen(store, work, resources);
      ASSERT_TRUE(failed.empty()) << failed.front();
      before = ReadState(store, false);
    }
    int64_t lost = 0;
    std::string first;
    // Every possible disk gets a restart and both publishes. Only the first wrong line is kept,
    // and the count goes on.
    const int64_t disks = recorder.ForEachDisk(
        [&](const std::vector<uint8_t>& disk) {
          materialise(disk);
          const std::vector<std::string> wrong =
              CheckRestart(work, resources, before, after, w.Server);
          if (!wrong.empty() && lost++ == 0) first = wrong.front();
        },
        6, 8);
    // Prints syncs, disks tried and disks that lost something for each action.
    std::printf("  %-45s %3lld syncs %5lld disks %4lld lost\n", action.Name,
                static_cast<long long>(recorder.Syncs), static_cast<long long>(disks),
                static_cast<long long>(lost));
    // Fails if any disk lost something, naming the first thing lost.
    EXPECT_EQ(lost, 0) << "the first: " << first;
  }
}

}  // namespace
}  // namespace qv
