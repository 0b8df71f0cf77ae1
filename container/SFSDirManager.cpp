#include "SFSDirManager.h"

#include <algorithm>

#include <cstring>
#include <unordered_set>
#include <vector>

#include "SFSErrors.h"
#include "SFSNames.h"
#include "SFSPageMaps.h"
#include "Sfsstrfunc.h"

namespace qv {

namespace {

constexpr const char* kLoadError = "TDIRManager.Load - can not load page, pageNo = ";
constexpr const char* kAddSaveLast = "TDIRManager.AddItem - can not save last page, pageNo = ";
constexpr const char* kAddSave = "TDIRManager.AddItem - can not save page, pageNo = ";
constexpr const char* kWriteSave = "TDIRManager.WriteItem - can not save page, pageNo = ";
constexpr const char* kForceError = "TDIRManager.ForceDirectories - ForceDirectories error!";

// Beyond this many directory pages a new one takes a whole extent, so that a
// large directory stays in few extents.
constexpr int32_t kWholeExtentsAfter = 8;

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

std::string_view CText(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

bool BeginsWithDelimiter(std::string_view s) {
  return !s.empty() && IsDelimiter(s.front());
}

// An empty name or ".." could never be reached by a path.
bool IsReachableName(std::string_view name) {
  return !name.empty() && name != "..";
}

}  // namespace

TDIRManager::TDIRManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace)
    : FreeSpace(freeSpace),
      RecordsPerPage(pageFile.GetPageDataSize() / kDirRecordSize),
      DirPageBytes(RecordsPerPage * kDirRecordSize),
      PageFile(pageFile),
      DirArray(RecordsPerPage, 10 * RecordsPerPage) {
  Load();
}

void TDIRManager::Load() {
  const TSFHeader& h = PageFile.Header;
  DirPages.SetSize(0);
  std::vector<TDirectoryElement> records;
  // Room for whole pages, so that handing the records over copies nothing;
  // never more than the file could hold, whatever the header claims.
  const int64_t pagesInFile = PageFile.GetSFSFile().GetSize() / h.PageSize;
  records.reserve(static_cast<size_t>(std::min<int64_t>(h.DirPageCount, pagesInFile)) *
                  static_cast<size_t>(RecordsPerPage));
  std::vector<uint8_t> data(static_cast<size_t>(DirPageBytes));
  std::unordered_set<int32_t> chain;
  TFFPage page;
  page.pData = data.data();
  int32_t p = h.FirstDirPageNo;
  for (int32_t k = 0; k < h.DirPageCount; ++k) {
    // The links come from disk: a page outside the container, a map page or a
    // page met before would read foreign data or loop.
    if (p < 1 || p >= h.TotalPageCount || FreeSpace.IsMapPage(p) || !chain.insert(p).second)
      throw ESFSError(kLoadError + std::to_string(p));
    DirPages.Append(p);
    bool torn = false;
    if (!PageFile.ReadPage(page, p, DirPageBytes)) {
      // A page a cut tore is taken record by record; anything else is damage.
      if (PageFile.LastError != errPageChecksum) throw ESFSError(kLoadError + std::to_string(p));
      torn = true;
      DamagedPages.push_back(k);
    }
    for (int32_t s = 0; s < RecordsPerPage; ++s) {
      const uint8_t* at = data.data() + static_cast<size_t>(s) * kDirRecordSize;
      if (static_cast<int64_t>(k) * RecordsPerPage + s >= h.DirItemCount) {
        // A record whose count never reached the disk: a later append must
        // not find it there should its own write be lost.
        if (std::any_of(at, at + kDirRecordSize, [](uint8_t b) { return b != 0; }))
          StaleTail = true;
        continue;
      }
      TDirectoryElement& rec = records.emplace_back();
      DecodeDirectoryElement(at, rec);
      // What a tear may have left half old, half new is dropped as a record
      // that only its count reached the disk with.
      if (torn && !IsSoundRecord(rec, h.DirItemCount)) InitDirectoryElement(rec);
    }
    p = page.NextPageNo;
  }
  OpenCounts.SetSize(static_cast<int32_t>(records.size()));
  DirArray.LoadRecords(std::move(records));
}

bool TDIRManager::IsSoundRecord(const TDirectoryElement& rec, int32_t itemCount) const {
  if (rec.IsDirectory > 1 || rec.Deleted > 1 || rec.Encrypted > 1) return false;
  const std::string_view name = rec.Name();
  if (name.size() > kMaxNameLength) return false;
  // A free record names nothing; a marked one (a replacement under way)
  // is checked as a live one.
  if (rec.Deleted != 0 && rec.FirstMapPageNo == -1) return true;
  if (!IsReachableName(name) || name.find_first_of("\\/") != std::string_view::npos) return false;
  if (rec.ParentID < -1 || rec.ParentID >= itemCount) return false;
  if (rec.FileSize < 0 || (rec.IsDirectory != 0 && rec.FirstMapPageNo != -1)) return false;
  if (rec.FirstMapPageNo == -1) return rec.FileSize == 0 || rec.IsDirectory != 0;
  const int32_t p = rec.FirstMapPageNo;
  if (p < PageFile.Header.FirstExtentPageNo || p >= PageFile.Header.TotalPageCount ||
      FreeSpace.IsMapPage(p))
    return false;
  TFFPage page;
  return PageFile.ReadPage(page, p, 0) && page.PageType == ptFileMap;
}

bool TDIRManager::RewriteDamagedPages() {
  bool wrote = false;
  if (StaleTail && DirPages.ItemCount() > 0) {
    const int32_t last = PageFile.Header.DirItemCount / RecordsPerPage;
    if (last < DirPages.ItemCount()) DamagedPages.push_back(last);
  }
  for (const int32_t k : DamagedPages) {
    WriteDirPage(k, true, kWriteSave);
    wrote = true;
  }
  DamagedPages.clear();
  StaleTail = false;
  return wrote;
}

void TDIRManager::WriteDirPage(int32_t pageIndex, bool keepLink, const char* saveError) {
  const int32_t p = DirPages[pageIndex];
  TFFPage page;
  // The link is known from the chain in memory, so the page's header need not
  // be read back first; the last page's link is never followed.
  if (keepLink)
    page.NextPageNo = pageIndex + 1 < DirPages.ItemCount() ? DirPages[pageIndex + 1] : -1;
  page.PageType = ptDirectory;
  page.EncryptionType = PageFile.Header.Encrypted;
  page.CRCType = 0;
  std::vector<uint8_t> data(static_cast<size_t>(DirPageBytes));
  const auto records = DirArray.Records();
  for (int32_t s = 0; s < RecordsPerPage; ++s) {
    const auto i = static_cast<size_t>(pageIndex) * static_cast<size_t>(RecordsPerPage) +
                   static_cast<size_t>(s);
    if (i < records.size())
      EncodeDirectoryElement(records[i], data.data() + static_cast<size_t>(s) * kDirRecordSize);
  }
  page.pData = data.data();
  if (!PageFile.WritePage(page, p, DirPageBytes)) throw ESFSError(saveError + std::to_string(p));
}

bool TDIRManager::AddItem(const TDirectoryElement& rec, int32_t& index) {
  // Records below LowestFreeRecord are all live, so the search for the lowest
  // deleted one starts there instead of at 0.
  for (int32_t i = LowestFreeRecord; i < DirArray.ItemCount(); ++i) {
    if (DirArray.Item(i).Deleted != 0) {
      WriteItem(i, rec);
      LowestFreeRecord = i + 1;
      index = i;
      return true;
    }
  }
  LowestFreeRecord = DirArray.ItemCount();
  TSFHeader& h = PageFile.Header;
  const int32_t oldFirstDirPageNo = h.FirstDirPageNo;
  bool pageAdded = false;
  if (static_cast<int64_t>(h.DirPageCount) * RecordsPerPage == h.DirItemCount) {
    TIntegerArray got(1, 1, 1);
    const int32_t hint =
        h.DirPageCount > 0 ? DirPages[DirPages.ItemCount() - 1] : h.FirstExtentPageNo;
    if (!FreeSpace.GetPages(1, hint, h.DirPageCount > kWholeExtentsAfter, got)) {
      LastError = errDiskFull;
      return false;
    }
    const int32_t newPage = got[0];
    DirPages.Append(newPage);
    if (h.DirPageCount > 0) {
      // The last page is written whole with its new link: a header alone
      // would carry the checksum of data a cut may not have kept.
      try {
        WriteDirPage(DirPages.ItemCount() - 2, true, kAddSaveLast);
      } catch (const ESFSError&) {
        DirPages.Delete(DirPages.ItemCount() - 1);
        try {
          WriteDirPage(DirPages.ItemCount() - 1, true, kAddSaveLast);
          FreeSpace.FreePages(got);
        } catch (const ESFSError&) {
        }
        throw;
      }
    } else {
      h.FirstDirPageNo = newPage;
    }
    ++h.DirPageCount;
    pageAdded = true;
  }
  ++h.DirItemCount;
  DirArray.AppendItem(rec);
  OpenCounts.Append(0);
  index = DirArray.ItemCount() - 1;
  try {
    WriteDirPage(index / RecordsPerPage, index % RecordsPerPage != 0, kAddSave);
    // Write order 10: a cut must never leave the header counting a page
    // that holds something else.
    if (pageAdded) PageFile.FlushFileBuffers();
  } catch (const ESFSError&) {
    UndoAppend(pageAdded, oldFirstDirPageNo);
    throw;
  }
  // Write order 4 (SingleFileSystem.h): the counts once the page holds the record.
  PageFile.SaveSFHeader();
  return true;
}

// After a failed page write the header on disk still holds the old counts.
// Memory goes back to them too, so that no later header write can count a
// record or a page that never reached the disk.
void TDIRManager::UndoAppend(bool pageAdded, int32_t oldFirstDirPageNo) {
  TSFHeader& h = PageFile.Header;
  DirArray.DropLastItem();
  OpenCounts.Delete(OpenCounts.ItemCount() - 1);
  --h.DirItemCount;
  if (!pageAdded) {
    // The failed write may have left the page half written; try to put back
    // what it held.
    try {
      WriteDirPage((DirArray.ItemCount() - 1) / RecordsPerPage, true, kAddSave);
    } catch (const ESFSError&) {
    }
    return;
  }
  const int32_t newPage = DirPages[DirPages.ItemCount() - 1];
  DirPages.Delete(DirPages.ItemCount() - 1);
  --h.DirPageCount;
  if (h.DirPageCount == 0) {
    h.FirstDirPageNo = oldFirstDirPageNo;
  } else {
    try {
      WriteDirPage(DirPages.ItemCount() - 1, true, kAddSaveLast);
    } catch (const ESFSError&) {
    }
  }
  try {
    TIntegerArray release(0, 1, 1);
    release.Append(newPage);
    FreeSpace.FreePages(release);
  } catch (const ESFSError&) {
    // The page then stays marked used without an owner: lost room, no damage.
  }
}

void TDIRManager::ReadItem(int32_t index, TDirectoryElement& rec) const {
  DirArray.ReadItem(index, rec);
}

void TDIRManager::WriteItem(int32_t index, const TDirectoryElement& rec) {
  DirArray.UpdateItem(rec, index);
  if (rec.Deleted != 0) {
    OpenCounts[index] = 0;
    LowestFreeRecord = std::min(LowestFreeRecord, index);
  }
  WriteDirPage(index / RecordsPerPage, true, kWriteSave);
}

int32_t TDIRManager::FindByName(std::string_view name) const {
  return DirArray.FindFileByName(name, CurrentDirIndex);
}

std::string TDIRManager::GetFullFilePath(int32_t index) const {
  return DirArray.GetFullFilePath(index);
}

int32_t TDIRManager::StartFor(std::string_view path) const {
  return BeginsWithDelimiter(path) ? -1 : CurrentDirIndex;
}

bool TDIRManager::IsFolder(int32_t index) const {
  if (index == -1) return true;
  if (index < 0 || index >= DirArray.ItemCount()) return false;
  const TDirectoryElement& r = DirArray.Item(index);
  return r.IsDirectory != 0 && r.Deleted == 0;
}

bool TDIRManager::IsWithin(int32_t folder, int32_t ancestor) const {
  // Parent numbers come from disk; a loop ends after as many steps as records.
  for (int32_t cur = folder, steps = 0; cur >= 0 && cur < DirArray.ItemCount();
       cur = DirArray.Item(cur).ParentID) {
    if (cur == ancestor) return true;
    if (++steps > DirArray.ItemCount()) break;
  }
  return false;
}

int32_t TDIRManager::ResolveTarget(std::string_view path, std::string& folderPart,
                                   std::string& leaf) const {
  if (ExtractPathAndPattern(path, folderPart, leaf)) {
    return folderPart.empty() ? -1 : DirArray.FindFileByName(folderPart, CurrentDirIndex);
  }
  folderPart.clear();
  leaf.assign(CText(path));
  if (!leaf.empty() && IsDelimiter(leaf.back())) leaf.pop_back();
  return CurrentDirIndex;
}

int32_t TDIRManager::DeepestExisting(std::string_view path) const {
  std::string p(path);
  for (;;) {
    const int32_t r = DirArray.FindFileByName(p, CurrentDirIndex);
    if (r >= -1) return r;
    std::string folder, last;
    if (!ExtractPathAndPattern(p, folder, last)) return StartFor(p);
    if (folder.empty()) return -1;
    p = folder;
  }
}

int32_t TDIRManager::FileCreate(std::string_view name, std::string_view password,
                                std::string_view /*controlQuestion*/,
                                std::string_view /*controlAnswer*/) {
  if (name.empty() || name == "\\" || name == "/") return -1;
  // There are no password routines to make a password header with.
  if (!password.empty()) return -1;
  TDirectoryElement rec;
  InitDirectoryElement(rec);
  std::string folderPart, leaf;
  const int32_t folder = ResolveTarget(name, folderPart, leaf);
  if (folder < -1 || !IsFolder(folder) || !IsReachableName(leaf)) return -1;
  SetFileName(leaf, rec);
  rec.ParentID = folder;
  rec.FirstMapPageNo = -1;
  rec.FileSize = 0;
  SetCurrentTime(rec.CreationTime);
  rec.LastWriteTime = rec.LastAccessTime = rec.CreationTime;
  rec.Attributes = 0;
  rec.IsDirectory = 0;
  int32_t index;
  return AddItem(rec, index) ? index : -1;
}

int32_t TDIRManager::FileOpen(std::string_view name, std::string_view /*password*/,
                              std::string& key) {
  const int32_t r = FindByName(name);
  if (r < 0) return -1;
  TDirectoryElement rec = DirArray.Item(r);
  if (rec.IsDirectory != 0) return -1;
  // An encrypted record would get its page key here; no container the program
  // makes has one.
  key.clear();
  if (!PageFile.GetReadOnly()) {
    const TFileTime before = rec.LastAccessTime;
    SetCurrentTime(rec.LastAccessTime);
    // Within the same two-second tick the page would be written unchanged.
    if (rec.LastAccessTime != before) WriteItem(r, rec);
  }
  // Counted only once nothing can fail: an open that throws must not leave
  // the file held (and undeletable) for the rest of the session.
  ++OpenCounts[r];
  return r;
}

void TDIRManager::FileClose(int32_t index) {
  if (index >= 0 && index < OpenCounts.ItemCount()) --OpenCounts[index];
}

int32_t TDIRManager::GetOpenFiles(int32_t index) const {
  if (index < 0 || index >= OpenCounts.ItemCount()) return -1;
  return OpenCounts[index];
}

bool TDIRManager::RenameFile(std::string_view oldName, std::string_view newName) {
  if (FindByName(newName) >= -1 && Q_AnsiPCompText(oldName, newName) != 0) return false;
  const int32_t r = FindByName(oldName);
  if (r < 0 || OpenCounts[r] >= 1) return false;
  const bool movesFolder = DirArray.Item(r).IsDirectory != 0;
  std::string folderPart, leaf;
  int32_t folder = ResolveTarget(newName, folderPart, leaf);
  if (!IsReachableName(leaf)) return false;
  if (folder < -1 && !folderPart.empty()) {
    // Checked before any folder is made, so that a refused move leaves none.
    if (movesFolder && IsWithin(DeepestExisting(folderPart), r)) return false;
    if (ForceDirectories(folderPart)) folder = DirArray.FindFileByName(folderPart, CurrentDirIndex);
  }
  if (folder < -1 || !IsFolder(folder)) return false;
  // A folder moved below itself would be cut off from the root.
  if (movesFolder && IsWithin(folder, r)) return false;
  TDirectoryElement rec;
  ReadItem(r, rec);
  // One record write, so that a kill never leaves the entry under neither
  // name; the in-memory indexes follow the changed key themselves.
  rec.ParentID = folder;
  SetFileName(leaf, rec);
  SetCurrentTime(rec.LastWriteTime);
  rec.LastAccessTime = rec.LastWriteTime;
  WriteItem(r, rec);
  return true;
}

int32_t TDIRManager::FindFile(std::string_view name) const {
  const int32_t r = FindByName(name);
  return r >= 0 ? r : -1;
}

bool TDIRManager::IsPasswordValid(std::string_view name, std::string_view /*password*/) const {
  const int32_t r = FindFile(name);
  // Without password routines an encrypted record cannot be checked.
  return r >= 0 && DirArray.Item(r).Encrypted == 0;
}

bool TDIRManager::RestorePasswordByControlAnswer(std::string_view name, std::string_view /*answer*/,
                                                 std::string& /*password*/) const {
  const int32_t r = FindFile(name);
  return r >= 0 && DirArray.Item(r).Encrypted == 0;
}

std::string TDIRManager::GetControlQuestion(std::string_view /*name*/) const {
  return {};
}

bool TDIRManager::GetPasswordHeader(std::string_view name,
                                    uint8_t (&header)[kPasswordHeaderSize]) const {
  const int32_t r = FindFile(name);
  if (r < 0) return false;
  static_assert(sizeof header == sizeof TDirectoryElement::PasswordHeader);
  std::memcpy(header, DirArray.Item(r).PasswordHeader, sizeof header);
  return true;
}

bool TDIRManager::SetPasswordHeader(std::string_view name,
                                    const uint8_t (&header)[kPasswordHeaderSize]) {
  const int32_t r = FindFile(name);
  if (r < 0) return false;
  TDirectoryElement rec = DirArray.Item(r);
  std::memcpy(rec.PasswordHeader, header, sizeof header);
  WriteItem(r, rec);
  return true;
}

bool TDIRManager::IsFileEncrypted(std::string_view name) const {
  const int32_t r = FindFile(name);
  return r >= 0 && DirArray.Item(r).Encrypted != 0;
}

int32_t TDIRManager::FindFirst(std::string_view path, int32_t attr, TSearchRec& searchRec) {
  return DirArray.FindFirst(path, attr, searchRec, StartFor(path));
}

int32_t TDIRManager::FindNext(TSearchRec& searchRec) {
  return DirArray.FindNext(searchRec);
}

void TDIRManager::FindClose(TSearchRec& searchRec) {
  DirArray.FindClose(searchRec);
}

bool TDIRManager::SetCurrentDir(std::string_view path) {
  if (path.empty()) return false;
  const int32_t r = DirArray.FindFileByName(path, CurrentDirIndex);
  if (r < -1) return false;
  CurrentDirIndex = r;
  CurrentDir = GetFullFilePath(r);
  return true;
}

bool TDIRManager::RemoveDir(std::string_view path) {
  const int32_t r = DirArray.FindFileByName(path, CurrentDirIndex);
  if (r < -1) return false;
  std::string pattern(path);
  pattern += !path.empty() && IsDelimiter(path.back()) ? "*.*" : "\\*.*";
  TSearchRec sr;
  const int32_t found = DirArray.FindFirst(pattern, faAnyFile, sr, StartFor(path));
  DirArray.FindClose(sr);
  if (found == 0) return false;
  if (r == -1 || !IsFolder(r)) return false;
  // Write order 9: the deletion of what it held reaches the disk first.
  PageFile.FlushFileBuffers();
  TDirectoryElement rec = DirArray.Item(r);
  rec.Deleted = 1;
  SetCurrentTime(rec.LastWriteTime);
  rec.LastAccessTime = rec.LastWriteTime;
  WriteItem(r, rec);
  return true;
}

bool TDIRManager::CreateDir(std::string_view path) {
  if (path.empty() || path == "\\" || path == "/") return false;
  if (DirectoryExists(path)) return false;
  TDirectoryElement rec;
  InitDirectoryElement(rec);
  std::string folderPart, leaf;
  const int32_t folder = ResolveTarget(path, folderPart, leaf);
  if (folder < -1 || !IsFolder(folder) || !IsReachableName(leaf)) return false;
  SetFileName(leaf, rec);
  rec.ParentID = folder;
  rec.FirstMapPageNo = -1;
  SetCurrentTime(rec.CreationTime);
  rec.LastWriteTime = rec.LastAccessTime = rec.CreationTime;
  rec.Attributes = faDirectory;
  rec.IsDirectory = 1;
  int32_t index;
  if (!AddItem(rec, index)) return false;
  // Write order 9: on the disk before a record names it as its folder.
  PageFile.FlushFileBuffers();
  return true;
}

bool TDIRManager::ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  std::string folder, last;
  if (ExtractPathAndPattern(path, folder, last) && !folder.empty()) {
    if (!DirectoryExists(folder) && !ForceDirectories(folder)) throw ESFSError(kForceError);
    const std::string full = folder + "\\" + last;
    return DirectoryExists(full) || CreateDir(full);
  }
  return DirectoryExists(path) || CreateDir(path);
}

bool TDIRManager::DirectoryExists(std::string_view path) {
  if (path == "\\" || path == "/" || path == ".") return true;
  if (path.empty()) return false;
  TSearchRec sr;
  const int32_t found = DirArray.FindFirst(path, faDirectory, sr, StartFor(path));
  DirArray.FindClose(sr);
  return found == 0;
}

}  // namespace qv
