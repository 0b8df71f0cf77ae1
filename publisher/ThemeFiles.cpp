/*
 * Copies a chosen theme's site files from the resources container into the collection container's
 * staging folder and records each staged name. CopyThemeFilesForPublish moves the resources
 * container's current folder into the theme's folder and then into the themes folder. Every copy
 * goes through CopyResourceToCollection, which opens its source relative to that current folder.
 * TRootAgain puts the current folder back at the root on every exit, exceptions included.
 */
#include "ThemeFiles.h"

#include <memory>

#include "collection/CollectionStore.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

const std::string kThemesFolder = "\\Themes\\";
const std::string kBackgroundPattern = "qvl_bg*.*";
constexpr int32_t kAnyEntry = 63;

// The resources container's current folder is the root again on every path.
class TRootAgain {
 public:
  explicit TRootAgain(TSingleFileSystem& sfs) : Sfs(sfs) {}
  // Runs when the guard leaves scope, so the reset comes after every SetCurrentDir the caller
  // made.
  ~TRootAgain() { Sfs.SetCurrentDir("\\"); }
  TRootAgain(const TRootAgain&) = delete;
  TRootAgain& operator=(const TRootAgain&) = delete;

 private:
  TSingleFileSystem& Sfs;
};

}  // namespace

bool CopyResourceToCollection(TCollectionStore& store, const TShowMessage& showMessage,
                              const std::string& source, const std::string& destination) {
  TSingleFileSystem* const resources = store.ResourceContainer.get();
  TSingleFileSystem* const collection = store.CollectionContainer.get();
  if (resources == nullptr || collection == nullptr) return false;
  try {
    // Makes the destination's folders first. "A\B\qvl.css" makes "A\B", while a destination with
    // no backslash, or with only a leading one, makes none.
    const size_t slash = destination.rfind('\\');
    if (slash != std::string::npos && slash > 0) {
      const std::string folder = destination.substr(0, slash);
      if (!collection->DirectoryExists(folder)) collection->ForceDirectories(folder);
    }
    if (!resources->FileExists(source)) {
      if (showMessage)
        showMessage(QStringLiteral("Not Found, ") + QString::fromStdString(source) +
                    QStringLiteral(", ") + QString::fromStdString(destination));
      return false;
    }
    // Any exception from opening either stream or from the copy lands in the catch below and gives
    // false with no message.
    TSFSFileStream in(resources, source, fmOpenRead);
    TSFSFileStream out(collection, destination, fmCreate);
    // The copy starts from the beginning of the source whatever position the stream opened at.
    in.SetPosition(0);
    out.LoadFromStream(in);
    return true;
  } catch (...) {
    return false;
  }
}

void CopyThemeFilesForPublish(TCollectionStore& store, const TShowMessage& showMessage,
                              const std::string& themeID, TUploadNames& names) {
  TSingleFileSystem* const resources = store.ResourceContainer.get();
  if (resources == nullptr) return;
  // Declared before the first SetCurrentDir, so its destructor runs after all of them.
  TRootAgain rootAgain(*resources);
  // A name is appended only when IsSafeSiteName accepts it and its copy succeeds, so names lists
  // exactly what was staged.
  auto stage = [&](const std::string& name) {
    if (IsSafeSiteName(name) &&
        CopyResourceToCollection(store, showMessage, name, StagingFolder + name))
      names.push_back(name);
  };

  // Without its folder a theme has no files of its own; the search must not
  // run in whatever folder is current.
  if (!themeID.empty() && resources->SetCurrentDir(kThemesFolder + themeID + "\\")) {
    if (resources->FileExists(kStyleSheetName)) stage(kStyleSheetName);
    TSearchRec rec;
    if (resources->FindFirst(kBackgroundPattern, kAnyEntry, rec) == 0) {
      // The names are gathered and the search closed before any copy uses the container again.
      std::vector<std::string> found;
      do {
        if ((rec.Attr & faDirectory) == 0) found.push_back(rec.Name);
      } while (resources->FindNext(rec) == 0);
      resources->FindClose(rec);
      for (const std::string& name : found) stage(name);
    }
  }
  // The button lies in the themes folder itself, so it is looked for even when the theme's own
  // folder was not found.
  if (resources->SetCurrentDir(kThemesFolder) && store.AppVars.ShowLink &&
      resources->FileExists(kLinkButtonName))
    stage(kLinkButtonName);
}

}  // namespace qv
