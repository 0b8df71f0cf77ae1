/*
 * Builds a gallery's static HTML pages and copies its picture JPEGs into the container's staging
 * folder, collecting the staged names for upload. GenerateGalleryPages wraps GenerateGallery so
 * that a failure leaves the name lists as they were and keeps a reason to show. GenerateGallery
 * loads the gallery's slots and lists the names of emptied slots when asked. It writes one page
 * per filled slot, plus page 1 and possibly the index page, when the pages changed, and copies the
 * t, m and l JPEGs of each changed picture. HasChanges applies the same change flags without
 * writing anything.
 */
#include "PageGenerator.h"

#include <algorithm>

#include "HtmlEncode.h"
#include "collection/CollectionStore.h"
#include "collection/Conversions.h"
#include "collection/XmlStore.h"
#include "container/SFSErrors.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace qv {

namespace {

// Staged files are written in place: the folder is made afresh at each run,
// so they need neither a whole-file replace nor a sync of their own.
void WriteStagedFile(TSingleFileSystem& sfs, const std::string& name, const std::string& bytes) {
  TSFSFileStream stream(&sfs, StagingFolder + name, fmCreate);
  // An empty page still creates its file; only the write is skipped.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool IsAsciiDigit(char c) {
  // Plain byte comparison, so bytes at or above 0x80 are never digits, whatever the locale.
  return c >= '0' && c <= '9';
}

// Whether a run writes the gallery's pages.
bool PagesChanged(const TAppVars& a, const TGalleryDetails& gallery) {
  // Any app-wide flag or any gallery flag forces a rewrite of all of the gallery's pages.
  return a.PublishAll || a.FTPModified || a.GalleryOrderModified || a.GalleryTitleModified ||
         a.CollectionNameModified || a.ShowLinkModified || gallery.PutBackFromRemoved ||
         gallery.PictureListModified || gallery.TitleModified;
}

// Whether a run copies a picture's JPEGs.
bool PictureChanged(const TAppVars& a, const TGalleryDetails& gallery, const TPictureDetails& p) {
  return a.PublishAll || a.FTPModified || gallery.PutBackFromRemoved || p.ImageModified;
}

// Copies a stored picture into the staging folder under the same name.
bool CopyPicture(TSingleFileSystem& sfs, const std::string& name) {
  try {
    // The stored image is at the container root, and the copy goes into the staging folder under
    // the same name; a throw counts as a failed copy.
    return sfs.CopyFile("\\" + name, StagingFolder + name);
  } catch (const std::exception&) {
    return false;
  }
}

// Why a copy failed: the stored image is missing or cannot be read back,
// or its copy cannot be written.
QString CopyFailure(TSingleFileSystem& sfs, const std::string& name) {
  try {
    // Reading the image again tells a missing or unreadable image, whose exception text becomes
    // the reason, from a failed write of the copy.
    TCollectionStore::ReadPictureImage(sfs, "\\" + name);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("Its image %1 could not be copied for the site.")
      .arg(QString::fromStdString(name));
}

}  // namespace

bool IsSafeSiteName(std::string_view name) {
  // Only ASCII letters, digits, '.', '_' and '-'; an empty name is never safe.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
           c == '_' || c == '-';
  });
}

bool IsPublishableGalleryID(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), IsAsciiDigit);
}

bool EmptiedSlotsWanted(const TAppVars& a, const TGalleryDetails& gallery) {
  return gallery.PictureListModified || gallery.PutBackFromRemoved || a.PublishAll || a.FTPModified;
}

bool IsPublishedGallery(const TGalleryDetails* gallery) {
  // Null-safe: an ID that is not found, a removed gallery, or an ID that is not all digits is
  // never published.
  return gallery != nullptr && !gallery->Removed && IsPublishableGalleryID(gallery->ID);
}

std::string JoinPageLines(const TPageLines& lines) {
  std::string bytes;
  size_t size = 0;
  // Each line gets "\r\n", so the reserve is exact: {"a", "bc"} gives "a\r\nbc\r\n", 7 bytes.
  // Lines that already end in "\n" gain an extra CR LF.
  for (const std::string& line : lines) size += line.size() + 2;
  bytes.reserve(size);
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

TPageGenerator::TPageGenerator(TCollectionStore& store, std::string homePageURL)
    : Store(store), HomePageURL(std::move(homePageURL)) {}

std::string TPageGenerator::PageName(const std::string& galleryID, int n) {
  // For example, gallery "7" and page 3 give "qvl_7_3.html".
  return "qvl_" + galleryID + "_" + IntToStr(n) + ".html";
}

std::string TPageGenerator::PictureName(const std::string& galleryID, const std::string& slotID,
                                        char size) {
  // For example, gallery "7", slot "12" and size 't' give "qvl_7_12t.jpg".
  return "qvl_" + galleryID + "_" + slotID + size + ".jpg";
}

bool TPageGenerator::GenerateGalleryPages(const std::string& galleryID, TUploadNames& names,
                                          TUploadNames* emptied) {
  // Names appended before a failure are cut back to this count, so the caller's list only grows on
  // success.
  const size_t before = names.size();
  FailureReason.clear();
  if (emptied != nullptr) emptied->clear();
  try {
    GenerateGallery(galleryID, names, emptied);
    return true;
  } catch (const std::exception& e) {
    // A reason that GenerateGallery already set for a failed copy is kept; otherwise the exception
    // text is used. A non-standard exception leaves the reason empty.
    if (FailureReason.isEmpty()) FailureReason = QString::fromUtf8(e.what());
  } catch (...) {
  }
  names.resize(before);
  if (emptied != nullptr) emptied->clear();
  return false;
}

bool TPageGenerator::HasChanges(const std::string& galleryID) {
  const TGalleryDetails* gallery = Store.GalleryList.Find(galleryID);
  // An unpublished gallery never has changes to send.
  if (!IsPublishedGallery(gallery)) return false;
  if (PagesChanged(Store.AppVars, *gallery)) return true;
  try {
    TPictureSlots pictures;
    Store.LoadGalleryPictures(pictures, galleryID);
    for (int k = 0; k < pictures.Count(); ++k)
      if (const TPictureDetails* p = pictures.Items(k);
          p != nullptr && PictureChanged(Store.AppVars, *gallery, *p))
        return true;
  } catch (...) {
    // What cannot be read now cannot have been sent either.
    return true;
  }
  return false;
}

void TPageGenerator::GenerateGallery(const std::string& galleryID, TUploadNames& names,
                                     TUploadNames* emptied) {
  const TGalleryDetails* gallery = Store.GalleryList.Find(galleryID);
  // Returning here makes GenerateGalleryPages report success with nothing staged.
  if (!IsPublishedGallery(gallery)) return;
  TSingleFileSystem* const sfs = Store.CollectionContainer.get();
  if (sfs == nullptr)
    throw ESFSError("TPageGenerator.GenerateGalleryPages - no collection is open");
  const TAppVars& a = Store.AppVars;

  TPictureSlots pictures;
  Store.LoadGalleryPictures(pictures, galleryID);

  // Built from the slot number, never from a stored picture ID; the page
  // before the copies it shows.
  if (emptied != nullptr && EmptiedSlotsWanted(a, *gallery)) {
    // Slot k is 1-based. Page 1 is left out because the page loop below always writes it, even
    // when slot 1 is empty.
    for (int k = 1; k <= pictures.Count(); ++k) {
      if (pictures.Items(k - 1) != nullptr) continue;
      if (k != 1) emptied->push_back(PageName(galleryID, k));
      for (const char size : {'t', 'm', 'l'})
        emptied->push_back(PictureName(galleryID, IntToStr(k), size));
    }
  }

  if (PagesChanged(a, *gallery)) {
    // Header and footer are built once and copied into every page; only the body differs.
    const QString pageTitle = a.CollectionTitle + QStringLiteral(": ") + gallery->Title();
    TPageLines header;
    TPageLines footer;
    WritePageHeader(header, pageTitle);
    WritePageFooter(footer, galleryID);
    for (int k = 1; k <= pictures.Count(); ++k) {
      // Page 1 is written even for an empty slot and then shows placeholders.
      if (k != 1 && pictures.Items(k - 1) == nullptr) continue;
      TPageLines lines = header;
      WritePageBody(lines, pictures, k, galleryID, pageTitle);
      lines.insert(lines.end(), footer.begin(), footer.end());
      const std::string bytes = JoinPageLines(lines);
      const std::string name = PageName(galleryID, k);
      WriteStagedFile(*sfs, name, bytes);
      names.push_back(name);
      // The first gallery's page 1 is staged a second time as the index page, with the same bytes;
      // OnFileStaged fires once for both.
      if (k == 1 && galleryID == a.FirstGalleryID) {
        WriteStagedFile(*sfs, kIndexPage, bytes);
        names.push_back(kIndexPage);
      }
      if (OnFileStaged) OnFileStaged();
    }
  }

  for (int k = 0; k < pictures.Count(); ++k) {
    const TPictureDetails* p = pictures.Items(k);
    if (p == nullptr) continue;
    if (!PictureChanged(a, *gallery, *p)) continue;
    for (const char size : {'t', 'm', 'l'}) {
      const std::string name = PictureName(galleryID, p->ID, size);
      // The picture ID reaches a file name, so any character outside the safe set aborts the whole
      // gallery.
      if (!IsSafeSiteName(name))
        throw ESFSError("TPageGenerator.GenerateGalleryPages - a picture name cannot be published");
      // A copy that fails leaves a name without its file, which must not go
      // out as if the picture had been sent.
      if (!CopyPicture(*sfs, name)) {
        FailureReason =
            TCollectionStore::UnreadablePictureText(k + 1, p->Title(), CopyFailure(*sfs, name));
        throw ESFSError("TPageGenerator.GenerateGalleryPages - a picture could not be copied");
      }
      names.push_back(name);
      if (OnFileStaged) OnFileStaged();
    }
  }
}

void TPageGenerator::WritePageHeader(TPageLines& lines, const QString& pageTitle) const {
  lines.push_back("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n");
  lines.push_back("<html>\n<title>" + HtmlEncodeToUtf8(pageTitle, false) + "</title>");
  lines.push_back("<link rel=\"stylesheet\" type=\"text/css\" href=\"qvl.css\">");
  lines.push_back("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">");
  lines.push_back("</head>\n");
  lines.push_back("<body link=\"#0066CC\" alink=\"red\" vlink=\"#663399\" text=\"#666666\">\n");
  lines.push_back(
      "<table width=\"\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">");
  lines.push_back("<tr valign=\"top\">");
}

void TPageGenerator::WritePageBody(TPageLines& lines, const TPictureSlots& pictures, int n,
                                   const std::string& galleryID, const QString& pageTitle) {
  lines.push_back("<td class=\"pad\" width=\"545px\">\n");
  lines.push_back("<div id=\"hrow\"><h1>" + HtmlEncodeToUtf8(pageTitle, false) + "</h1></div>\n");
  lines.push_back("<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" id=\"nest\">");
  lines.push_back("<tr>");
  TSingleFileSystem* const sfs = Store.CollectionContainer.get();
  // Because of ||, RebuildGalleryFromImages runs only when the gallery file is missing. Without
  // either, the body ends after the opening row.
  const bool listed = sfs != nullptr && (sfs->FileExists(Store.GalleryFileName(galleryID)) ||
                                         Store.RebuildGalleryFromImages(galleryID));
  if (!listed) return;

  for (int k = 1; k <= pictures.Count(); ++k) {
    const TPictureDetails* p = pictures.Items(k - 1);
    if (p == nullptr) {
      lines.push_back("<td width=\"110\" height=\"75\"></td>");
    } else {
      // Slots 5 and 10 get class "nn", and a row break follows slot 5, so the thumbnails fill two
      // rows of five.
      const std::string cell = k == 5 || k == 10 ? "<td class=\"nn\"><a href=\"" : "<td><a href=\"";
      lines.push_back(cell + "qvl_" + galleryID + "_" + p->ID + ".html" + "\"><img src=\"" +
                      PictureName(galleryID, p->ID, 't') +
                      "\"  width=\"103\" height=\"68\" alt=\"\" title=\"" +
                      HtmlEncodeToUtf8(p->Title(), false) + "\" border=\"1\"></a></td>");
    }
    if (k == 5) lines.push_back("</tr>\n<tr>\n");
  }
  lines.push_back("</tr>\n");
  lines.push_back("</table>\n");

  // n outside 1..Count, or an empty slot n, gives the placeholder branch.
  const TPictureDetails* shown = n >= 1 && n <= pictures.Count() ? pictures.Items(n - 1) : nullptr;
  if (shown != nullptr) {
    lines.push_back("<div id=\"mpic\"><img src=\"" + PictureName(galleryID, shown->ID, 'm') +
                    "\" width=\"545\" height=\"364\" border=\"0\" alt=\"\"></div>");
    lines.push_back("<div id=\"flink\"><a href=\"" + PictureName(galleryID, shown->ID, 'l') +
                    "\">Large view</a></div>");
    lines.push_back("<div id=\"trow\"><h2>" + HtmlEncodeToUtf8(shown->Title(), false) +
                    "</h2></div>");
    // Only the comment keeps its line breaks, as <br>; titles are encoded without them.
    lines.push_back("<div id=\"drow\">" + HtmlEncodeToUtf8(shown->Comment(), true) + "</div>\n");
  } else {
    lines.push_back("<div id=\"mpic\"><div width=\"545\" height=\"364\"></div></div>");
    lines.push_back("<div id=\"flink\"></div>");
    lines.push_back("<div id=\"trow\"></div>");
    lines.push_back("<div id=\"drow\"></div>\n");
  }
  lines.push_back("</td>\n");
  lines.push_back("<td width=\"1px\"></td>");
}

void TPageGenerator::WritePageFooter(TPageLines& lines, const std::string& galleryID) const {
  lines.push_back("<td class=\"pad\" width=\"190px\">\n");
  lines.push_back("<div id=\"lcol\"><h1>Photo Galleries</h1></div>\n");
  lines.push_back("<div id=\"list\">");
  const TGalleryList& list = Store.GalleryList;
  for (int i = 0; i < list.Count(); ++i) {
    const TGalleryDetails* g = list.Objects(i);
    if (!IsPublishedGallery(g)) continue;
    // Every published gallery is listed in list order; the current one is plain text marked with
    // », and the others link to their page 1.
    if (g->ID != galleryID)
      lines.push_back("<div class=\"g\"><a href=\"" + PageName(g->ID, 1) + "\">" +
                      HtmlEncodeToUtf8(g->Title(), false) + "</a></div>");
    else
      lines.push_back("<div class=\"cg\">&raquo; " + HtmlEncodeToUtf8(g->Title(), false) +
                      "</div>");
  }
  lines.push_back("</div>\n");
  // HomePageURL goes into the attribute as given, without encoding.
  if (Store.AppVars.ShowLink)
    lines.push_back("<div align=\"center\" id=\"button\"><a href=\"" + HomePageURL +
                    "\"><img src=\"qvl-button.gif\" alt=\"Made with Quorvalimbrette\" "
                    "width=\"178\" height=\"40\" border=\"0\"></a></div>\n");
  lines.push_back("</td>\n");
  lines.push_back("</tr>");
  lines.push_back("</table>\n");
  lines.push_back("</body>");
  lines.push_back("</html>");
}

}  // namespace qv
