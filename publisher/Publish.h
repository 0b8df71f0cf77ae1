#pragma once
// The publish command and the staging side of a publish run.
//
// Publish prepares a run (the gallery list and the shown gallery saved, the
// staging folder "\HTML\" of the collection emptied), lets the window's
// publish dialog run it, and tidies up after it (the staging folder removed,
// the connection details saved, the shown gallery reloaded when something
// went up).  The dialog drives the run through TPublishRun: for every gallery
// the generator stages what changed and the dialog sends it; after all
// galleries the theme files follow when the flags ask for them.
//
// No widget is involved: the window and the dialog are reached through the
// two interfaces below, so a test, a benchmark or a tool can stage a whole
// collection without a window.
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PageGenerator.h"
#include "ThemeFiles.h"
#include "collection/Details.h"

namespace qv {

class TCollectionStore;
class TPublishRun;

// What the main window provides.
class TPublishWindow {
 public:
  virtual ~TPublishWindow() = default;
  // A modal message box showing text as it is (no markup).
  virtual void ShowMessage(const QString& text) = 0;
  // Shows the publish dialog, which performs the whole run while it is
  // shown, and answers whether at least one gallery's files were sent and
  // the gallery marked published.
  virtual bool RunPublishDialog(TPublishRun& run) = 0;
  // Shows the shown gallery again from its file, whose picture flags the run
  // cleared, at the selected thumbnail and the current scroll position.
  virtual void ReloadShownGallery() = 0;
};

// What sends the staged files: the publish dialog over FTP, a fake in tests.
class TPublishUploader {
 public:
  virtual ~TPublishUploader() = default;
  // False once the connection is gone: the gallery loop ends.
  virtual bool Connected() const = 0;
  virtual void ShowStatus(const QString& text) = 0;
  // Sends StagingFolder + name for every name, in order, under the bare
  // name; true only when every file was sent.
  virtual bool UploadFiles(const QString& caption, const TUploadNames& names) = 0;
  // The names in the server's folder; false when it cannot be listed.
  virtual bool ListFiles(std::vector<std::string>& names) = 0;
  // Deletes every name from the server's folder, in order; a name the server
  // does not hold is no failure.  True only when every name was dealt with.
  virtual bool DeleteFiles(const QString& caption, const TUploadNames& names) = 0;
  // Between the files being staged: a chance for the window's events (and a
  // Stop) while no call runs.
  virtual void Idle() {}
};

class TPublishRun {
 public:
  TPublishRun(TCollectionStore& store, TPublishWindow& window, std::string homePageURL);

  // For every entry of the gallery list in order: the generator stages the
  // gallery's changed files, the uploader sends them, and the gallery is
  // marked published.  Then the theme files, when PublishAll, FTPModified,
  // ThemeModified or ShowLinkModified asks for them.  Returns whether a
  // gallery was sent.
  //
  // Before anything is sent, what the collection-wide flags ask for is put
  // on the galleries and the theme (every picture with PublishAll and
  // FTPModified, the pages with the others) and written, and those flags are
  // cleared: a stop, a failure or a kill then leaves to send only what did
  // not reach the server.  A flag is cleared on disk once what it stands for
  // was sent.
  //
  // A batch is sent only when it is complete: a gallery the generator failed
  // on, or a listed name without its staged file, sends nothing of that batch
  // and leaves its flags set.
  //
  // A gallery whose picture list changed is marked published only once the
  // files of its empty slots are off the server too, so that a picture
  // deleted or cut leaves the site even after a stop or a kill; a gallery
  // sent whole loses those the server's listing shows.
  bool UploadGalleries(TPublishUploader& uploader);

  // What the last UploadGalleries left undone: whether every gallery was
  // visited and every batch sent whole, the galleries (IDs, removed ones
  // left out) whose changes were not all sent or that were not reached with
  // changes to send, and whether the theme files failed.
  bool Whole = false;
  std::vector<std::string> Unsent;
  bool ThemeUnsent = false;
  // The run was not whole and what is left could not be put on the
  // galleries (a write failed): the next publish sends the whole site.
  bool WholeSiteNextTime = false;
  // Why a gallery of Unsent could not be staged (a picture that cannot be
  // read, with its slot and title); "" when it was staged, or not reached.
  QString UnsentReason(const std::string& galleryID) const;

  // The theme batch, staged.
  void CopyThemeFilesForPublish(TUploadNames& names);
  bool ThemeFilesWanted() const;
  // Whether every name may be sent and has its file in the staging folder.
  bool AllStaged(const TUploadNames& names) const;

  // The gallery whose page 1 is also the site's index page: the first of the
  // list that is published (not removed, a publishable ID); empty for none.
  static std::string FirstPublishedGallery(const TGalleryList& list);

  TCollectionStore& Store;
  TPublishWindow& Window;
  TPageGenerator Generator;

 private:
  void SpreadCollectionFlags(TPublishUploader& uploader);
  // The server's folder into ServerNames, when a gallery to send may leave
  // empty slots' files there.
  void ListServerIfNeeded(TPublishUploader& uploader);
  // Deletes those of names the server's folder holds; true when none is
  // left.  Without a listing, every name when mustDelete, else none.
  bool DeleteFromServer(TPublishUploader& uploader, const QString& caption,
                        const TUploadNames& names, bool mustDelete);

  std::map<std::string, QString> UnsentReasons;
  // None when the run did not list the folder or could not.
  std::optional<std::set<std::string>> ServerNames;
};

// The publish command of the window's "Publish" button and of the
// preferences' "Publish All Galleries" (which sets PublishAll first).
// Without an FTP host: the message below and nothing else (PublishAll
// kept).  Otherwise the program settings, the gallery list and the shown
// gallery are written first, and PublishAll is false afterwards, whatever
// happened; when a PublishAll the run could not put on the galleries was
// not sent whole, FTPModified is raised and written so that the next
// publish sends everything.
void Publish(TCollectionStore& store, TPublishWindow& window, const std::string& homePageURL);

inline const QString kNoHostMessage = QStringLiteral(
    "Your hosting account details have not been specified.\r\n\r\nPlease click the \"Publish "
    "Options\" button and enter your hosting account details.");
// Followed by the galleries left out, each as its title and its ID.
inline const QString kSkippedGalleriesMessage =
    QStringLiteral("These galleries are not published, because their IDs are not plain numbers:");

}  // namespace qv
