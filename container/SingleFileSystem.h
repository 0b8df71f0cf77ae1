#pragma once
// The container handle: one object per open container file.  It owns the page
// file, the free-space maps, the directory and the file page maps, and offers
// the stored-file, folder and search operations the rest of the program uses.
// Every operation has written its pages when it returns; there is no save step.
//
// Opening: a writable open (create, or Mode fmOpenReadWrite) shuts out every
// other writable open of the file, in this process or another; a create or
// an exclusive open shuts out every open.  Readers share with each other and
// with one writer, so that a container can be looked into while the program
// holds it: a reader keeps the directory and maps it read when it opened, and
// what a writer changes after that may reach it stale, but it never changes
// the file.  A
// refused open raises ESFSInUse and changes nothing on disk.
//
// Write order.  The writes of every operation follow these rules, so that
// writes stopping at any point (a power cut, a full disk) leave a container
// that opens, in which every stored file the operation did not touch reads
// back as it was; at worst pages stay marked used that nothing reaches.  The
// code cites them by number.
//
//  1. Part 0 is opened and locked before anything of an old chain is deleted
//     or overwritten: a create over a container another open holds fails and
//     deletes nothing.
//  2. A new part file has its own header before the previous part names it;
//     the last part is deleted before the previous part stops naming it.
//  3. The file grows, its blocks reserved, before a page past the old end is
//     written, so a full disk shows at the growth.
//  4. The container header, which counts pages (TotalPageCount, PFSPageCount,
//     GAMPageCount, DirPageCount, DirItemCount), is written after the pages
//     it counts.
//  5. Pages are marked used (GAM and SGAM, then PFS) before anything points
//     at them, and released PFS first, then GAM and SGAM.
//  6. A stored file's map pages and data pages are written before its
//     directory record counts them (FirstMapPageNo, FileSize).
//  7. A directory record stops pointing at pages (deleted, shortened or
//     emptied) before those pages are released.
//
// Whole-file replacement.  A stored file rewritten in place could be read
// back cut or missing after a kill, so a stored file that must always read
// whole is written under a scratch name first and then takes the place of
// the old one (ReplaceFile, as rename() does over an existing file):
//
//  s. everything written so far is synced: the new content, its maps and its
//     place in the free-space maps are on the disk before a record names it;
//  a. the source's record is marked deleted but keeps its pages: a deleted
//     record that still points at pages marks a replacement under way (a
//     plain delete always leaves -1);
//  b. the destination's record takes the source's pages and size in one
//     record write: this is the moment the new content takes over;
//  S. everything is synced again: the new content is the file's on the
//     disk before the call returns, so that any later write, of any file,
//     that relies on it (the images a gallery file no longer lists, a set's
//     mark) lands after it, as after rename() and a sync of its folder;
//  c. the source's record lets go of the pages, and the old pages, unless
//     another record holds them, are kept back.
//
// A set of replacements (ReplaceFiles) shares s and S: all its switches,
// then one sync, then their clean-up.
//
// Power cuts.  What was written since the last sync may reach the disk in
// any part and order, so:
//  8. pages a record gives up (a file deleted, cut short or replaced) are
//     marked free only after the next sync, when that record is on the disk;
//     until then no other file can take them (KeepBack in SFSFreeSpace.h);
//     after a failed sync, those given up before it are never freed: the
//     record may not have reached the disk, whatever later syncs say;
//  9. a folder is synced before a record names it as parent, and its
//     children's deletion before its own record goes, so that no record is
//     ever left in a folder that is gone or taken by another;
// 10. a new directory page or free-space map page is synced before the
//     header counts it; a directory page is always written whole, so its
//     checksum never covers data a cut may not have kept;
// 11. a create returns once the container and its folder are synced; a
//     part file made, deleted or renamed has its folder synced by the next
//     sync;
// 12. a page write spans two blocks of the disk file, and a cut can keep
//     one: a torn free-space map page makes a writable open build the maps
//     anew from what the directory reaches, and a torn directory page is
//     taken record by record (a record that fails a record's checks is
//     dropped) and written back whole.
//
// A writable open finishes or undoes what a kill or a cut left: a marked
// record whose pages a live record holds lets go of them (b happened); one
// whose pages nobody holds is the source again (b did not), as before the
// replacement; a leftover scratch file, and a record that only its count
// reached the disk with, are dropped; a record past the count (its count
// lost) is cleared on the disk.  Dropping never trusts the maps of
// what it drops, which a cut may have left unwritten: of the pages they name
// only those that no other file holds are freed.  At worst pages of the
// files being changed at the cut stay marked used.
//
// Streams over stored files (SFSStreams.h) register with their container: when
// a container goes away first, its streams are cut loose and refuse further
// use instead of touching freed memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SFSArrays.h"
#include "SFSDirArray.h"
#include "SFSDirManager.h"
#include "SFSFreeSpace.h"
#include "SFSPageFile.h"
#include "SFSPageMaps.h"

namespace qv {

enum TSFSCompressionLevel : uint8_t {
  sfsNone = 0,
  zlibFastest = 1,
  zlibNormal = 2,
  ppmNormal = 3,
  ppmMax = 4,
  zlibMax = 5,
  ppmFastest = 6,
  bzipFastest = 7,
  bzipNormal = 8,
  bzipMax = 9,
};

// How a created container's disk files are made: OwnerOnly makes them
// readable and writable by their owner alone from their first byte (the
// settings container holds passwords).
enum class TSFSFileAccess : uint8_t { Default, OwnerOnly };

// Failure codes of the handle operations; the search codes are in
// SFSDirArray.h, the page codes in SFSPageFile.h, errDiskFull in SFSPageMaps.h.
inline constexpr int32_t errNotFound = -1;
inline constexpr int32_t errHandleNotOpen = -6;
inline constexpr int32_t errFileInUse = -16;

// Open modes of stored files, as for containers (fmOpenRead ... fmCreate) plus
// the sharing bits a copy uses.
inline constexpr uint32_t fmShareDenyWrite = 0x20;

struct TUserFileHandle {
  int32_t DirIndex;
  int64_t Position;
  uint32_t Mode;
  std::string Password;
};

class TSFSUserFileStream;
class TSFSTestAccess;

class TSingleFileSystem {
 public:
  using TSFSProgressEvent = std::function<void(TSingleFileSystem&, double, bool&)>;
  using TSFSFileProgressEvent = std::function<void(TSingleFileSystem&, double, const std::string&)>;
  using TSFSOverwritePromptEvent =
      std::function<void(TSingleFileSystem&, const std::string&, const std::string&, bool&)>;
  using TSFSDiskFullEvent = std::function<void(TSingleFileSystem&)>;
  using TSFSOnPasswordEvent =
      std::function<void(TSingleFileSystem&, const std::string&, std::string&, bool&)>;

  // Mode fmCreate writes a new container (replacing any of that name); other
  // modes open an existing one.  Raises ESFSError on every failure:
  // ESFSInUse when another open holds the file, EOSError when the system
  // refuses it (a read-only volume, no permission).
  TSingleFileSystem(const std::string& fileName, uint16_t mode, const std::string& password = {},
                    const std::string& controlQuestion = {}, const std::string& controlAnswer = {},
                    TSFSCompressionLevel compressionLevel = sfsNone);
  // The same, with the access a created container's files get.
  TSingleFileSystem(const std::string& fileName, uint16_t mode, TSFSFileAccess access);
  TSingleFileSystem(const std::string& fileName, uint16_t mode, bool inMemory,
                    const std::string& password, const std::string& controlQuestion,
                    const std::string& controlAnswer, TSFSCompressionLevel compressionLevel,
                    int32_t pageSize, int32_t extentPageCount, int64_t maxPartSize);
  ~TSingleFileSystem();
  TSingleFileSystem(const TSingleFileSystem&) = delete;
  TSingleFileSystem& operator=(const TSingleFileSystem&) = delete;

  // --- container
  void SetInMemory(bool value);
  bool GetInMemory() const { return InMemory; }
  TSFSCompressionLevel GetCompressionLevel() const;
  void SetCompressionLevel(TSFSCompressionLevel level);
  bool GetEncrypted() const { return PageFile->Header.Encrypted != 0; }
  const std::string& GetPassword() const { return Password; }
  std::string GetControlQuestion() const { return {}; }
  const std::string& GetFileName() const { return FileName; }
  bool GetReadOnly() const { return ReadOnly; }
  bool GetExclusive() const { return Exclusive; }
  bool GetPasswordHeader(const std::string& fileName, uint8_t (&header)[kPasswordHeaderSize]);
  void SetPasswordHeader(const std::string& fileName, const uint8_t (&header)[kPasswordHeaderSize]);

  // --- stored files by handle
  int32_t FileCreate(const std::string& fileName, const std::string& password = {},
                     const std::string& controlQuestion = {},
                     const std::string& controlAnswer = {});
  int32_t FileOpen(const std::string& fileName, uint32_t mode, const std::string& password = {},
                   const std::string& controlQuestion = {}, const std::string& controlAnswer = {});
  void FileClose(int32_t handle);
  int32_t FileRead(int32_t handle, void* buffer, int32_t count);
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count);
  int64_t FileSeek(int32_t handle, int64_t offset, int32_t origin);
  bool FlushFileBuffers(int32_t handle);
  int64_t FileSetSize(int32_t handle, int64_t size);
  int32_t FileGetDate(int32_t handle);
  int32_t FileSetDate(int32_t handle, int32_t age);
  // Size of the stored file behind an open handle, or -1.
  int64_t FileGetSize(int32_t handle);

  // --- stored files by name
  bool DeleteFile(const std::string& fileName);
  // One record write: the file is never missing under both names.
  bool RenameFile(const std::string& oldName, const std::string& newName);
  // Source's content takes dest's place whole, as rename() over an existing
  // file; a dest that does not exist is a plain rename.  False when either
  // is open, a folder, or source is missing; nothing changes then.
  bool ReplaceFile(const std::string& source, const std::string& dest);
  // Each source takes its dest's place as ReplaceFile does, the whole set
  // sharing its syncs: every switch is on the disk before any clean-up, and
  // before the call returns.  False, with nothing changed, when one of them
  // could not be replaced.
  bool ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& pairs);
  // Removes a folder whose files a cut may have left half written (the
  // maps of a file written in place reach the disk in any order with its
  // record): its files go first, then the folder; of the pages they name
  // only those no other file holds are freed.  The number of files removed.
  int32_t DropFolder(const std::string& path);
  // Everything written is on the disk when this returns; pages given up
  // before can be taken from then on.  Raises ESFSError on failure: what was
  // written may be lost, and the pages given up before it are never taken
  // again while the container is open.
  void Sync();
  // Starts writing what was written so far to the disk and returns at once,
  // so that the next Sync waits less: a hint, it promises nothing.
  void StartWriteBack() { PageFile->StartWriteBack(); }
  // The scratch file a whole-file write goes to before ReplaceFile.
  static inline const std::string kScratchFileName = "\\~replace.tmp";
  bool CopyFile(const std::string& source, const std::string& dest,
                const std::string& password = {});
  bool MoveFile(const std::string& source, const std::string& dest,
                const std::string& password = {});
  bool FileExists(const std::string& fileName);
  int32_t FileGetAttr(const std::string& fileName);
  int32_t FileSetAttr(const std::string& fileName, int32_t attr);
  int32_t FileAge(const std::string& fileName);
  int32_t FindFirst(const std::string& path, int32_t attr, TSearchRec& searchRec);
  int32_t FindNext(TSearchRec& searchRec);
  void FindClose(TSearchRec& searchRec);

  // --- folders
  std::string GetCurrentDir() const;
  bool SetCurrentDir(const std::string& path);
  bool PSetCurrentDir(const std::string& path) { return SetCurrentDir(path); }
  bool RemoveDir(const std::string& path);
  bool CreateDir(const std::string& path);
  bool ForceDirectories(const std::string& path);
  bool DirectoryExists(const std::string& path);
  int64_t DiskSize();
  int64_t DiskFree();
  bool IsFolderEmpty(const std::string& path);
  int32_t DeleteFiles(const std::string& mask, int32_t attr, bool recursive);
  int32_t DeleteFolder(const std::string& path);

  // Events; none is needed.
  TSFSProgressEvent OnProgress;
  TSFSFileProgressEvent OnFileProgress;
  TSFSOverwritePromptEvent OnOverwritePrompt;
  TSFSDiskFullEvent OnDiskFull;
  TSFSOnPasswordEvent OnPassword;

  int32_t LastError = 0;
  bool Cancel = false;
  double CopyDone = 0;
  double CopyTotal = 0;
  std::string ProgressFileName;

  static constexpr int32_t ChunkSize = 102400;

 private:
  friend class TSFSUserFileStream;
  // Tests reach the inner managers through this class alone (SFSTestAccess.h).
  friend class TSFSTestAccess;

  void Construct(const std::string& fileName, uint16_t mode, bool inMemory,
                 const std::string& password, const std::string& controlQuestion,
                 const std::string& controlAnswer, TSFSCompressionLevel compressionLevel,
                 int32_t pageSize, int32_t extentPageCount, int64_t maxPartSize,
                 TSFSFileAccess access);
  void InternalCreate();
  // What a kill left of a replacement (see Whole-file replacement above).
  void FinishReplacements();
  // Lets go of records whose maps may not be what they name (see Power
  // cuts above): none of their pages that another record holds is freed.
  void DropRecords(const std::vector<int32_t>& indexes);
  // Reads a record's maps as they lie, trusting nothing: follow says whether
  // to read a map page, took gets each map page read and each page it names.
  void WalkMapsAsTheyLie(const TDirectoryElement& rec, const std::function<bool(int32_t)>& follow,
                         const std::function<void(int32_t, bool)>& took);
  // The free-space maps made anew from what the directory reaches.
  void RebuildFreeSpace();
  // Whether a record other than index points at the map chain first.
  bool MapsShared(int32_t index, int32_t first) const;
  void CloseAllFiles();
  TUserFileHandle* FindHandle(int32_t handle) const { return Handles.Find(handle); }
  void DoOnDiskFull();
  void DoOnFileProgress(double percentDone);
  void ReportFailure(int32_t code);
  void ZeroPastEnd(TDirectoryElement& rec);
  void AttachStream(TSFSUserFileStream* stream);
  void DetachStream(TSFSUserFileStream* stream);

  std::unique_ptr<TPageFileManager> PageFile;
  std::unique_ptr<TFreeSpaceManager> FreeSpace;
  std::unique_ptr<TDIRManager> DirManager;
  std::unique_ptr<TUserFilePageMapManager> PageMaps;
  TSortedPtrArray<TUserFileHandle> Handles{0, 10, 1000};
  std::unordered_map<int32_t, std::unique_ptr<TUserFileHandle>> HandleStore;
  std::vector<TSFSUserFileStream*> Streams;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool InMemory = false;
  std::string Password;
  std::string FileName;
  uint16_t Mode = 0;
  std::vector<uint8_t> RunBuffer;  // page runs of one read or write
  std::vector<uint8_t*> RunTargets;
};

// The header probe: false only when the container has a password that does
// not match.  Raises the page file's errors for a missing or damaged file.
bool IsPasswordValid(const std::string& fileName, const std::string& password);

}  // namespace qv
