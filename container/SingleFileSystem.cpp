#include "SingleFileSystem.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "SFSErrors.h"
#include "SFSLittleEndian.h"
#include "SFSStreams.h"
#include "Sfsstrfunc.h"

namespace qv {

bool IsPasswordValid(const std::string& fileName, const std::string& password) {
  TPageFileManager probe(fileName, fmOpenRead, password, "", "", false, kDefaultPageSize,
                         kDefaultExtentPageCount, -1);
  // No password routines exist, so an enciphered container can never be opened.
  return probe.Header.Encrypted == 0;
}

TSingleFileSystem::TSingleFileSystem(const std::string& fileName, uint16_t mode,
                                     const std::string& password,
                                     const std::string& controlQuestion,
                                     const std::string& controlAnswer,
                                     TSFSCompressionLevel compressionLevel) {
  Construct(fileName, mode, false, password, controlQuestion, controlAnswer, compressionLevel,
            kDefaultPageSize, kDefaultExtentPageCount, -1, TSFSFileAccess::Default);
}

TSingleFileSystem::TSingleFileSystem(const std::string& fileName, uint16_t mode,
                                     TSFSFileAccess access) {
  Construct(fileName, mode, false, "", "", "", sfsNone, kDefaultPageSize, kDefaultExtentPageCount,
            -1, access);
}

TSingleFileSystem::TSingleFileSystem(const std::string& fileName, uint16_t mode, bool inMemory,
                                     const std::string& password,
                                     const std::string& controlQuestion,
                                     const std::string& controlAnswer,
                                     TSFSCompressionLevel compressionLevel, int32_t pageSize,
                                     int32_t extentPageCount, int64_t maxPartSize) {
  Construct(fileName, mode, inMemory, password, controlQuestion, controlAnswer, compressionLevel,
            pageSize, extentPageCount, maxPartSize, TSFSFileAccess::Default);
}

void TSingleFileSystem::Construct(const std::string& fileName, uint16_t mode, bool inMemory,
                                  const std::string& password, const std::string& controlQuestion,
                                  const std::string& controlAnswer,
                                  TSFSCompressionLevel compressionLevel, int32_t pageSize,
                                  int32_t extentPageCount, int64_t maxPartSize,
                                  TSFSFileAccess access) {
  InMemory = inMemory;
  Mode = mode;
  // In memory, "create" over an existing disk file loads that file instead;
  // the disk file itself is never replaced.
  if (inMemory && mode == fmCreate && OsFileExists(fileName)) mode = fmOpenReadWrite;
  // The probe runs first, so a missing or damaged container fails before
  // anything is written.
  if (mode != fmCreate && !IsPasswordValid(fileName, password))
    throw ESFSError("TSingleFileSystem.Create - invalid password specified, file name = " +
                    QuotedStr(fileName));
  FileName = fileName;
  PageFile = std::make_unique<TPageFileManager>(fileName, mode, password, controlQuestion,
                                                controlAnswer, inMemory, pageSize, extentPageCount,
                                                maxPartSize, access == TSFSFileAccess::OwnerOnly);
  try {
    if (mode == fmCreate) SetCompressionLevel(compressionLevel);
    Password = password;
    InternalCreate();
    // A new container is there only once its name is on the disk too.
    if (mode == fmCreate) Sync();
  } catch (...) {
    // A create that fails leaves no file it made.
    if (mode == fmCreate) PageFile->DiscardMadeFile();
    throw;
  }
}

void TSingleFileSystem::InternalCreate() {
  FreeSpace = std::make_unique<TFreeSpaceManager>(*PageFile);
  DirManager = std::make_unique<TDIRManager>(*PageFile, *FreeSpace);
  PageMaps = std::make_unique<TUserFilePageMapManager>(*PageFile, *FreeSpace);
  ReadOnly = PageFile->GetReadOnly();
  Exclusive = PageFile->GetExclusive();
  if (!GetEncrypted()) Password.clear();
  if (ReadOnly) return;
  // What a cut may have torn is put right before anything else is written.
  try {
    bool wrote = DirManager->RewriteDamagedPages();
    if (FreeSpace->Damaged()) {
      RebuildFreeSpace();
      wrote = true;
    }
    if (wrote) Sync();
  } catch (const ESFSError&) {
    // Tried again by the next writable open.
  }
  FinishReplacements();
}

void TSingleFileSystem::FinishReplacements() {
  const TDIRArray& records = DirManager->GetDirArray();
  std::unordered_set<int32_t> held;
  std::vector<int32_t> marked, drop;
  for (int32_t i = 0; i < records.ItemCount(); ++i) {
    const TDirectoryElement& rec = records.Item(i);
    if (rec.Deleted == 0 && rec.Name().empty()) {
      // Its count reached the disk, the record itself did not.
      drop.push_back(i);
      continue;
    }
    if (rec.IsDirectory != 0 || rec.FirstMapPageNo == -1) continue;
    if (rec.Deleted == 0)
      held.insert(rec.FirstMapPageNo);
    else
      marked.push_back(i);
  }
  // A container that cannot be written to now still opens; a later writable
  // open tries again.
  try {
    for (const int32_t index : marked) {
      TDirectoryElement rec;
      DirManager->ReadItem(index, rec);
      if (held.contains(rec.FirstMapPageNo)) {
        // The new content took over: the marked record lets go.
        rec.FirstMapPageNo = -1;
        rec.FileSize = 0;
        DirManager->WriteItem(index, rec);
      } else if (DirManager->FindByName(DirManager->GetFullFilePath(index)) < -1) {
        // The new content never took over: the source is put back as it
        // was, so that whoever wrote it can still finish the work.
        rec.Deleted = 0;
        DirManager->WriteItem(index, rec);
      } else {
        drop.push_back(index);
      }
    }
    // Every one: a cut may keep a scratch file whose rename did not reach the
    // disk beside the next one made.
    const std::string_view scratchName = std::string_view(kScratchFileName).substr(1);
    for (int32_t i = 0; i < records.ItemCount(); ++i) {
      const TDirectoryElement& rec = records.Item(i);
      if (rec.Deleted == 0 && rec.IsDirectory == 0 && rec.ParentID == -1 &&
          Q_AnsiPCompText(rec.Name(), scratchName) == 0 &&
          std::find(drop.begin(), drop.end(), i) == drop.end())
        drop.push_back(i);
    }
    DropRecords(drop);
  } catch (const ESFSError&) {
  }
}

bool TSingleFileSystem::MapsShared(int32_t index, int32_t first) const {
  if (first == -1) return false;
  const TDIRArray& records = DirManager->GetDirArray();
  int32_t others = records.MapHolders(first);
  if (index >= 0 && index < records.ItemCount()) {
    const TDirectoryElement& own = records.Item(index);
    if (own.IsDirectory == 0 && own.FirstMapPageNo == first) --others;
  }
  return others > 0;
}

void TSingleFileSystem::DropRecords(const std::vector<int32_t>& indexes) {
  if (indexes.empty()) return;
  const TDIRArray& records = DirManager->GetDirArray();
  const std::unordered_set<int32_t> dropped(indexes.begin(), indexes.end());
  std::vector<TDirectoryElement> gone;
  for (const int32_t index : indexes) {
    TDirectoryElement rec;
    DirManager->ReadItem(index, rec);
    gone.push_back(rec);
    rec.Deleted = 1;
    rec.FirstMapPageNo = -1;
    rec.FileSize = 0;
    SetCurrentTime(rec.LastWriteTime);
    rec.LastAccessTime = rec.LastWriteTime;
    DirManager->WriteItem(index, rec);
  }
  // Every page a kept record reaches; should one of them not read, nothing
  // is freed: lost room, never another file's pages.
  std::unordered_set<int32_t> held;
  try {
    for (int32_t i = 0; i < records.ItemCount(); ++i) {
      const TDirectoryElement& rec = records.Item(i);
      if (dropped.contains(i) || rec.IsDirectory != 0 || rec.FirstMapPageNo == -1) continue;
      const TFileMaps& maps = PageMaps->GetMaps(rec);
      held.insert(maps.UFPMMap.Items().begin(), maps.UFPMMap.Items().end());
      held.insert(maps.PageMap.Items().begin(), maps.PageMap.Items().end());
    }
  } catch (const ESFSError&) {
    return;
  }
  for (const int32_t p : DirManager->GetDirPages().Items()) held.insert(p);
  const TSFHeader& h = PageFile->Header;
  const auto freeable = [&](int32_t p) {
    return p >= h.FirstExtentPageNo && p < h.TotalPageCount && !FreeSpace->IsMapPage(p) &&
           !held.contains(p) && !FreeSpace->IsPageFree(p) && !FreeSpace->IsKeptBack(p);
  };
  // The maps are read as they lie, never trusted: a page that a cut left
  // unwritten may hold anything.
  TIntegerArray release(0, 10, 1000);
  std::unordered_set<int32_t> seen;
  for (const TDirectoryElement& rec : gone)
    WalkMapsAsTheyLie(
        rec, [&](int32_t p) { return freeable(p) && seen.insert(p).second; },
        [&](int32_t p, bool map) {
          if (map || (freeable(p) && seen.insert(p).second)) release.Append(p);
        });
  FreeSpace->KeepBack(release);
}

void TSingleFileSystem::WalkMapsAsTheyLie(const TDirectoryElement& rec,
                                          const std::function<bool(int32_t)>& follow,
                                          const std::function<void(int32_t, bool)>& took) {
  if (rec.IsDirectory != 0 || rec.FirstMapPageNo == -1 || rec.FileSize < 0) return;
  const int32_t entries = PageFile->GetPageDataSize() / 4;
  int64_t left = PageMaps->GetCoverPageCount(rec.FileSize);
  TFFPage page;
  PageFile->AllocPageBuffer(page);
  for (int32_t p = rec.FirstMapPageNo; p != -1 && follow(p);) {
    bool ok;
    try {
      ok = PageFile->ReadPage(page, p, -1) && page.PageType == ptFileMap;
    } catch (const ESFSError&) {
      ok = false;
    }
    if (!ok) break;
    took(p, true);
    for (int32_t k = 0; k < entries && left > 0; ++k, --left)
      took(GetLE<int32_t>(page.pData + static_cast<size_t>(k) * 4), false);
    if (left <= 0) break;
    p = page.NextPageNo;
  }
}

void TSingleFileSystem::RebuildFreeSpace() {
  // Every page a record reaches is used, as its maps lie: at worst room is
  // lost, never a page of a file handed to another.
  const TSFHeader& h = PageFile->Header;
  std::vector<bool> held(static_cast<size_t>(h.TotalPageCount), false);
  const auto inside = [&](int32_t p) { return p >= 0 && p < h.TotalPageCount; };
  for (const int32_t p : DirManager->GetDirPages().Items())
    if (inside(p)) held[static_cast<size_t>(p)] = true;
  const TDIRArray& records = DirManager->GetDirArray();
  std::unordered_set<int32_t> seen;
  for (int32_t i = 0; i < records.ItemCount(); ++i) {
    seen.clear();
    WalkMapsAsTheyLie(
        records.Item(i),
        [&](int32_t p) { return inside(p) && !FreeSpace->IsMapPage(p) && seen.insert(p).second; },
        [&](int32_t p, bool) {
          if (inside(p)) held[static_cast<size_t>(p)] = true;
        });
  }
  FreeSpace->Rebuild([&](int32_t p) { return inside(p) && held[static_cast<size_t>(p)]; });
}

void TSingleFileSystem::Sync() {
  PageFile->FlushFileBuffers();
  FreeSpace->Synced();
}

TSingleFileSystem::~TSingleFileSystem() {
  // Streams that outlive their container are cut loose, never left dangling.
  for (TSFSUserFileStream* stream : Streams) stream->ContainerGone();
  Streams.clear();
  CloseAllFiles();
  if (PageFile) {
    try {
      // The pages kept back are freed on the disk too, or they stay lost.  A
      // failed sync frees none (SFSFreeSpace.h); no one is left to hear of
      // it here, a caller that can tell the user calls Sync first.
      if (FreeSpace && !ReadOnly) {
        Sync();
        FreeSpace->ReleaseKeptBack();
      }
      PageFile->FlushFileBuffers();
    } catch (...) {
    }
  }
  PageMaps.reset();
  DirManager.reset();
  FreeSpace.reset();
  PageFile.reset();
}

void TSingleFileSystem::AttachStream(TSFSUserFileStream* stream) {
  Streams.push_back(stream);
}

void TSingleFileSystem::DetachStream(TSFSUserFileStream* stream) {
  Streams.erase(std::remove(Streams.begin(), Streams.end(), stream), Streams.end());
}

void TSingleFileSystem::CloseAllFiles() {
  Handles.SetSize(0);
  HandleStore.clear();
}

void TSingleFileSystem::SetInMemory(bool value) {
  PageFile->SetInMemory(value);
}

TSFSCompressionLevel TSingleFileSystem::GetCompressionLevel() const {
  return static_cast<TSFSCompressionLevel>(PageFile->Header.CompressionLevel);
}

void TSingleFileSystem::SetCompressionLevel(TSFSCompressionLevel level) {
  PageFile->Header.CompressionLevel = level;
  PageFile->SaveSFHeader();
}

bool TSingleFileSystem::GetPasswordHeader(const std::string& fileName,
                                          uint8_t (&header)[kPasswordHeaderSize]) {
  return DirManager->GetPasswordHeader(fileName, header);
}

void TSingleFileSystem::SetPasswordHeader(const std::string& fileName,
                                          const uint8_t (&header)[kPasswordHeaderSize]) {
  DirManager->SetPasswordHeader(fileName, header);
}

void TSingleFileSystem::DoOnDiskFull() {
  if (OnDiskFull) OnDiskFull(*this);
}

void TSingleFileSystem::DoOnFileProgress(double percentDone) {
  if (OnFileProgress) OnFileProgress(*this, percentDone, ProgressFileName);
}

void TSingleFileSystem::ReportFailure(int32_t code) {
  LastError = code;
  if (code == errDiskFull) DoOnDiskFull();
}

// ---------------------------------------------------------------------------
// Stored files by handle

int32_t TSingleFileSystem::FileCreate(const std::string& fileName, const std::string& password,
                                      const std::string& controlQuestion,
                                      const std::string& controlAnswer) {
  if (FileExists(fileName) && !DeleteFile(fileName)) return errFileInUse;
  const int32_t index = DirManager->FileCreate(fileName, password, controlQuestion, controlAnswer);
  if (index < 0) {
    const int32_t code = DirManager->LastError == errDiskFull ? errDiskFull : errNotFound;
    ReportFailure(code);
    return code;
  }
  return index;
}

int32_t TSingleFileSystem::FileOpen(const std::string& fileName, uint32_t mode,
                                    const std::string& password, const std::string& controlQuestion,
                                    const std::string& controlAnswer) {
  if (mode == fmCreate) {
    const int32_t created = FileCreate(fileName, password, controlQuestion, controlAnswer);
    if (created < 0) return created;
  }
  std::string key;
  const int32_t index = DirManager->FileOpen(fileName, password, key);
  if (index < 0) return errNotFound;
  auto handle = std::make_unique<TUserFileHandle>(TUserFileHandle{index, 0, mode, password});
  const int32_t number = Handles.GetNextKeyValue();
  Handles.Insert(number, handle.get());
  HandleStore[number] = std::move(handle);
  return number;
}

void TSingleFileSystem::FileClose(int32_t handle) {
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr) return;
  DirManager->FileClose(h->DirIndex);
  Handles.Delete(handle);
  HandleStore.erase(handle);
}

int64_t TSingleFileSystem::FileGetSize(int32_t handle) {
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr) return -1;
  TDirectoryElement rec;
  DirManager->ReadItem(h->DirIndex, rec);
  return rec.FileSize;
}

namespace {
constexpr int32_t kMaxRunPages = 256;  // 1 MB of pages per transfer
}

int32_t TSingleFileSystem::FileRead(int32_t handle, void* buffer, int32_t count) {
  LastError = 0;
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr || count <= 0 || h->Position < 0) return 0;
  TDirectoryElement rec;
  DirManager->ReadItem(h->DirIndex, rec);
  // Compared by difference: Position + Count may pass the 64-bit range.
  if (rec.FileSize <= h->Position) return 0;
  const int64_t n = std::min<int64_t>(count, rec.FileSize - h->Position);
  TIntegerArray pages(0, 1, 100);
  PageMaps->GetPages(rec, h->Position, n, false, pages);
  if (pages.ItemCount() == 0)
    throw ESFSError("TSingleFileSystem.FileRead - no pages were found by UFM.");

  const int32_t pds = PageFile->GetPageDataSize();
  const int32_t pageSize = PageFile->Header.PageSize;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  int32_t offset = static_cast<int32_t>(h->Position % pds);
  for (int32_t i = 0; done < n && i < pages.ItemCount();) {
    // Consecutive pages move in one transfer.
    const int64_t wanted = (offset + (n - done) + pds - 1) / pds;
    int32_t run = 1;
    while (run < wanted && run < kMaxRunPages && i + run < pages.ItemCount() &&
           pages[i + run] == pages[i] + run)
      ++run;
    // Whole pages go straight into the caller's buffer; a page only partly
    // wanted goes through a scratch slot.
    RunBuffer.resize(static_cast<size_t>(run) * pageSize);
    RunTargets.resize(static_cast<size_t>(run));
    int64_t at = done;
    int32_t pageOffset = offset;
    for (int32_t j = 0; j < run; ++j) {
      const int64_t k = std::min<int64_t>(pds - pageOffset, n - at);
      RunTargets[static_cast<size_t>(j)] =
          pageOffset == 0 && k == pds ? out + at
                                      : RunBuffer.data() + static_cast<size_t>(j) * pageSize;
      at += std::max<int64_t>(k, 0);
      pageOffset = 0;
    }
    const int32_t good = PageFile->ReadPageRunInto(pages[i], run, pds, RunTargets.data());
    for (int32_t j = 0; j < good && done < n; ++j) {
      const int64_t k = std::min<int64_t>(pds - offset, n - done);
      const uint8_t* from = RunTargets[static_cast<size_t>(j)];
      if (from != out + done) std::memcpy(out + done, from + offset, static_cast<size_t>(k));
      done += k;
      offset = 0;
    }
    if (good < run) {
      LastError = PageFile->LastError;
      break;
    }
    i += run;
  }
  h->Position += done;
  return static_cast<int32_t>(done);
}

int32_t TSingleFileSystem::FileWrite(int32_t handle, const void* buffer, int32_t count) {
  LastError = 0;
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr || count <= 0 || h->Position < 0) return 0;
  TDirectoryElement rec;
  DirManager->ReadItem(h->DirIndex, rec);
  const int32_t pds = PageFile->GetPageDataSize();
  const int32_t pageSize = PageFile->Header.PageSize;
  // Bytes past the old end read as zeros, even where a page still holds what
  // a shrink left behind.
  const int64_t oldSize = rec.FileSize;
  const int32_t oldPages = PageMaps->GetCoverPageCount(oldSize);
  const auto firstIndex = static_cast<int32_t>(h->Position / pds);
  if (firstIndex > oldPages - 1 && h->Position > oldSize) ZeroPastEnd(rec);
  TIntegerArray pages(0, 1, 100);
  // New pages this write covers are written once, with their data; only
  // the gap before the write is zero-filled.
  if (!PageMaps->GetPages(rec, h->Position, count, true, pages, firstIndex)) {
    ReportFailure(PageMaps->LastError);
    return 0;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  int32_t offset = static_cast<int32_t>(h->Position % pds);
  TFFPage old;
  for (int32_t i = 0; done < count && i < pages.ItemCount();) {
    const int64_t wanted = (offset + (count - done) + pds - 1) / pds;
    int32_t run = 1;
    while (run < wanted && run < kMaxRunPages && i + run < pages.ItemCount() &&
           pages[i + run] == pages[i] + run)
      ++run;
    RunBuffer.resize(static_cast<size_t>(run) * pageSize);
    int64_t filled = done;
    int32_t pageOffset = offset;
    bool ok = true;
    for (int32_t j = 0; j < run; ++j) {
      uint8_t* data = RunBuffer.data() + static_cast<size_t>(j) * pageSize + kPageHeaderSize;
      const int64_t k = std::min<int64_t>(pds - pageOffset, count - filled);
      if (pageOffset > 0 || k < pds) {
        if (firstIndex + i + j < oldPages) {
          old.pData = data;
          if (!PageFile->ReadPage(old, pages[i + j], -1)) {
            LastError = PageFile->LastError;
            ok = false;
            run = j;
            break;
          }
          if (firstIndex + i + j == oldPages - 1 && oldSize % pds != 0)
            std::memset(data + oldSize % pds, 0, static_cast<size_t>(pds - oldSize % pds));
        } else {
          std::memset(data, 0, static_cast<size_t>(pds));
        }
      }
      std::memcpy(data + pageOffset, in + filled, static_cast<size_t>(k));
      filled += k;
      pageOffset = 0;
    }
    if (run > 0 && !PageFile->WritePageRun(pages[i], run, pds, ptFileData, RunBuffer.data())) {
      LastError = PageFile->LastError;
      break;
    }
    done = filled;  // up to the page that could not be read, when one failed
    offset = 0;
    if (!ok) break;
    i += run;
  }
  // Write order 6: the record counts the pages once they hold their bytes.
  h->Position += done;
  if (h->Position > rec.FileSize) rec.FileSize = h->Position;
  SetCurrentTime(rec.LastWriteTime);
  DirManager->WriteItem(h->DirIndex, rec);
  return static_cast<int32_t>(done);
}

int64_t TSingleFileSystem::FileSeek(int32_t handle, int64_t offset, int32_t origin) {
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr) return 0;
  h->Position = SeekTarget(h->Position, origin, offset, [&] {
    TDirectoryElement rec;
    DirManager->ReadItem(h->DirIndex, rec);
    return rec.FileSize;
  });
  return h->Position;
}

bool TSingleFileSystem::FlushFileBuffers(int32_t) {
  try {
    PageFile->FlushFileBuffers();
    return true;
  } catch (const ESFSError&) {
    return false;
  }
}

void TSingleFileSystem::ZeroPastEnd(TDirectoryElement& rec) {
  const int32_t pds = PageFile->GetPageDataSize();
  // A size below 1 (a damaged record) has no last page to clear.
  if (rec.FileSize <= 0 || rec.FileSize % pds == 0) return;
  TIntegerArray last(0, 1, 1);
  PageMaps->GetPages(rec, rec.FileSize - 1, 1, false, last);
  TFFPage page;
  PageFile->AllocPageBuffer(page);
  if (last.ItemCount() == 0 || !PageFile->ReadPage(page, last[0], -1)) return;
  std::memset(page.pData + rec.FileSize % pds, 0, static_cast<size_t>(pds - rec.FileSize % pds));
  page.PageType = ptFileData;
  page.NextPageNo = -1;
  PageFile->WritePage(page, last[0], -1);
}

int64_t TSingleFileSystem::FileSetSize(int32_t handle, int64_t size) {
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr) return errHandleNotOpen;
  TDirectoryElement rec;
  DirManager->ReadItem(h->DirIndex, rec);
  TDirectoryElement after = rec;
  after.FileSize = size;
  SetCurrentTime(after.LastWriteTime);
  if (size >= 0 && size < rec.FileSize) {
    // Write order 7: the record is shortened, or let go of its pages, before
    // they are released; a file cut to nothing keeps no map page.
    if (size == 0) after.FirstMapPageNo = -1;
    DirManager->WriteItem(h->DirIndex, after);
    PageMaps->SetSize(rec, true, size);
    if (rec.FirstMapPageNo != after.FirstMapPageNo) {
      after.FirstMapPageNo = rec.FirstMapPageNo;
      DirManager->WriteItem(h->DirIndex, after);
    }
  } else {
    // Growth shows zeros, not what an earlier shrink left in the last page.
    if (size > rec.FileSize) ZeroPastEnd(rec);
    if (!PageMaps->SetSize(rec, true, size)) {
      ReportFailure(PageMaps->LastError);
      return LastError;
    }
    // Write order 6.
    after.FirstMapPageNo = rec.FirstMapPageNo;
    DirManager->WriteItem(h->DirIndex, after);
  }
  h->Position = size;
  return size;
}

int32_t TSingleFileSystem::FileGetDate(int32_t handle) {
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr) return -1;
  TDirectoryElement rec;
  DirManager->ReadItem(h->DirIndex, rec);
  return FileTimeToDosDateTime(rec.LastWriteTime);
}

int32_t TSingleFileSystem::FileSetDate(int32_t handle, int32_t age) {
  TUserFileHandle* h = FindHandle(handle);
  if (h == nullptr) return -1;
  const TFileTime time = DosDateTimeToFileTime(age);
  if (time == 0) return -1;
  TDirectoryElement rec;
  DirManager->ReadItem(h->DirIndex, rec);
  rec.LastWriteTime = time;
  DirManager->WriteItem(h->DirIndex, rec);
  return 0;
}

// ---------------------------------------------------------------------------
// Stored files by name

bool TSingleFileSystem::DeleteFile(const std::string& fileName) {
  const int32_t index = DirManager->FindByName(fileName);
  if (index < 0) return false;
  TDirectoryElement rec;
  DirManager->ReadItem(index, rec);
  if (rec.IsDirectory || DirManager->GetOpenFiles(index) >= 1) return false;
  TDirectoryElement pages = rec;
  rec.Deleted = 1;
  SetCurrentTime(rec.LastWriteTime);
  rec.LastAccessTime = rec.LastWriteTime;
  rec.FirstMapPageNo = -1;
  rec.FileSize = 0;
  // Write order 7: the record goes first; should the pages' release not
  // reach the disk, they leak, but no live record ever points at pages
  // another file may take.
  DirManager->WriteItem(index, rec);
  // A replacement cut short may leave its source naming the pages its
  // destination now holds: those stay.
  if (pages.FirstMapPageNo != -1 && !MapsShared(index, pages.FirstMapPageNo))
    PageMaps->SetSize(pages, true, 0);
  return true;
}

bool TSingleFileSystem::RenameFile(const std::string& oldName, const std::string& newName) {
  return DirManager->RenameFile(oldName, newName);
}

bool TSingleFileSystem::ReplaceFile(const std::string& source, const std::string& dest) {
  return ReplaceFiles({{source, dest}});
}

bool TSingleFileSystem::ReplaceFiles(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  struct TStep {
    const std::string *Source, *Dest;
    int32_t From, To;
    TDirectoryElement Src, Old;
    enum { Rename, Replace, LetGo } Kind;
    bool Done;
  };
  std::vector<TStep> steps;
  for (const auto& [source, dest] : pairs) {
    TStep step{&source, &dest, DirManager->FindByName(source), 0, {}, {}, TStep::Replace, false};
    if (step.From < 0) return false;
    step.To = DirManager->FindByName(dest);
    if (step.To == -1) return false;
    if (step.To == step.From) continue;
    DirManager->ReadItem(step.From, step.Src);
    if (step.Src.IsDirectory != 0 || DirManager->GetOpenFiles(step.From) >= 1) return false;
    if (step.To < -1) {
      step.Kind = TStep::Rename;
    } else {
      DirManager->ReadItem(step.To, step.Old);
      if (step.Old.IsDirectory != 0 || DirManager->GetOpenFiles(step.To) >= 1) return false;
      // A replacement a cut stopped after b: the destination holds the new
      // content already, and the source only has to let go.
      if (step.Src.FirstMapPageNo != -1 && step.Src.FirstMapPageNo == step.Old.FirstMapPageNo)
        step.Kind = TStep::LetGo;
    }
    steps.push_back(step);
  }
  // A set that only finishes what a cut left switches nothing and needs no sync.
  const bool switched = std::any_of(steps.begin(), steps.end(),
                                    [](const TStep& step) { return step.Kind != TStep::LetGo; });
  // s.
  if (switched) Sync();
  // A record write that fails has changed memory all the same: every record
  // switched so far goes back to what it was, so that memory and disk agree
  // on the old files and on the sources.
  const auto putBack = [&] {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (!it->Done) continue;
      try {
        if (it->Kind == TStep::Rename) {
          DirManager->RenameFile(*it->Dest, *it->Source);
        } else {
          DirManager->WriteItem(it->To, it->Old);
          DirManager->WriteItem(it->From, it->Src);
        }
      } catch (const ESFSError&) {
      }
    }
  };
  for (TStep& step : steps) {
    if (step.Kind == TStep::LetGo) continue;
    try {
      if (step.Kind == TStep::Rename) {
        if (!DirManager->RenameFile(*step.Source, *step.Dest)) {
          putBack();
          return false;
        }
        step.Done = true;
        continue;
      }
      // Put back even when a fails: its write may have changed memory.
      step.Done = true;
      // a. The source leaves the name index but keeps its pages, which marks
      // the replacement for an open after a cut.
      TDirectoryElement gone = step.Src;
      gone.Deleted = 1;
      DirManager->WriteItem(step.From, gone);
      // b. One record write and the new content is the file's.
      TDirectoryElement now = step.Old;
      now.FirstMapPageNo = step.Src.FirstMapPageNo;
      now.FileSize = step.Src.FileSize;
      now.Attributes = step.Src.Attributes;
      now.Encrypted = step.Src.Encrypted;
      std::memcpy(now.PasswordHeader, step.Src.PasswordHeader, sizeof now.PasswordHeader);
      SetCurrentTime(now.LastWriteTime);
      now.LastAccessTime = now.LastWriteTime;
      DirManager->WriteItem(step.To, now);
    } catch (const ESFSError&) {
      putBack();
      throw;
    }
  }
  // The switches are on the disk before anything that relies on them is
  // written: a later write of any file (the images a gallery file no longer
  // lists, a set's mark) and the clean-up below, which a cut must never
  // keep without them.
  if (switched) Sync();
  // c. Write order 7: the marked record lets go before the old pages go,
  // and they are kept back until the next sync (8).
  for (TStep& step : steps) {
    if (step.Kind == TStep::Rename) continue;
    TDirectoryElement gone = step.Src;
    gone.Deleted = 1;
    gone.FirstMapPageNo = -1;
    gone.FileSize = 0;
    DirManager->WriteItem(step.From, gone);
    // A record a cut left sharing the old pages keeps them.
    if (step.Kind == TStep::Replace && step.Old.FirstMapPageNo != -1 &&
        !MapsShared(step.To, step.Old.FirstMapPageNo))
      PageMaps->SetSize(step.Old, true, 0);
  }
  return true;
}

bool TSingleFileSystem::CopyFile(const std::string& source, const std::string& dest,
                                 const std::string& password) {
  // The source is checked before the destination is touched, and a copy onto
  // itself is refused: either would otherwise destroy the data to be copied.
  const int32_t from = DirManager->FindByName(source);
  if (from < 0) return false;
  TDirectoryElement src;
  DirManager->ReadItem(from, src);
  if (src.IsDirectory || DirManager->FindByName(dest) == from) return false;

  uint8_t header[kPasswordHeaderSize] = {};
  GetPasswordHeader(source, header);
  DeleteFile(dest);
  if (FileCreate(dest, password, "", "") < 0) return false;
  SetPasswordHeader(dest, header);
  FileSetAttr(dest, FileGetAttr(source));
  const int32_t in = FileOpen(source, fmShareDenyWrite);
  const int32_t out = FileOpen(dest, fmOpenReadWrite | fmShareExclusive);
  bool result = in >= 0 && out >= 0;
  if (result) {
    DoOnFileProgress(0);
    const int64_t total = FileSeek(in, 0, soEnd);
    FileSeek(in, 0, soBeginning);
    CopyDone = 0;
    CopyTotal = static_cast<double>(total);
    std::vector<uint8_t> chunk(
        static_cast<size_t>(std::min<int64_t>(ChunkSize, std::max<int64_t>(total, 1))));
    for (int64_t left = total; left > 0;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(ChunkSize, left));
      if (FileRead(in, chunk.data(), n) != n || FileWrite(out, chunk.data(), n) != n) {
        result = false;
        break;
      }
      left -= n;
      CopyDone += n;
      DoOnFileProgress(CopyDone / CopyTotal * 100);
    }
  }
  if (in >= 0) FileClose(in);
  if (out >= 0) FileClose(out);
  DoOnFileProgress(100);
  return result;
}

bool TSingleFileSystem::MoveFile(const std::string& source, const std::string& dest,
                                 const std::string& password) {
  if (!CopyFile(source, dest, password)) return false;
  return DeleteFile(source);
}

bool TSingleFileSystem::FileExists(const std::string& fileName) {
  return DirManager->FindByName(fileName) >= 0;
}

int32_t TSingleFileSystem::FileGetAttr(const std::string& fileName) {
  const int32_t index = DirManager->FindByName(fileName);
  if (index < 0) return 0;
  TDirectoryElement rec;
  DirManager->ReadItem(index, rec);
  return static_cast<int32_t>(rec.Attributes);
}

int32_t TSingleFileSystem::FileSetAttr(const std::string& fileName, int32_t attr) {
  const int32_t index = DirManager->FindByName(fileName);
  if (index < 0) return -1;
  TDirectoryElement rec;
  DirManager->ReadItem(index, rec);
  rec.Attributes = static_cast<uint32_t>(attr);
  DirManager->WriteItem(index, rec);
  return 0;
}

int32_t TSingleFileSystem::FileAge(const std::string& fileName) {
  const int32_t index = DirManager->FindByName(fileName);
  if (index < 0) return -1;
  TDirectoryElement rec;
  DirManager->ReadItem(index, rec);
  return FileTimeToDosDateTime(rec.LastWriteTime);
}

int32_t TSingleFileSystem::FindFirst(const std::string& path, int32_t attr, TSearchRec& searchRec) {
  return DirManager->FindFirst(path, attr, searchRec);
}

int32_t TSingleFileSystem::FindNext(TSearchRec& searchRec) {
  return DirManager->FindNext(searchRec);
}

void TSingleFileSystem::FindClose(TSearchRec& searchRec) {
  DirManager->FindClose(searchRec);
}

}  // namespace qv
