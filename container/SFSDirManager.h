#pragma once
// The directory of one open container: the chain of directory pages, the
// in-memory directory loaded from it, an open count per record and the
// current folder. Every change is written to its directory page before the
// call returns; changes to the chain or the counts also rewrite the header.
//
// Directory page (page type 1, checksum type 0, encryption as the header's
// Encrypted byte):
//
//   page header NextPageNo   next page of the chain; not followed from the last
//   data bytes 0..3583       records 7k .. 7k+6 of the k-th page, 512 bytes each
//                            (slots past DirItemCount zero)
//
// The chain starts at the header's FirstDirPageNo and has DirPageCount pages;
// DirItemCount counts the records, live and deleted. The directory never
// shrinks. (Figures for 4096-byte pages: 7 = page data size div 512.)
//
// Paths: "\" and "/" separate folders; a leading delimiter starts at the root,
// otherwise at the current folder; one trailing delimiter is ignored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SFSArrays.h"
#include "SFSDirArray.h"
#include "SFSDirRecord.h"
#include "SFSFreeSpace.h"
#include "SFSPageFile.h"

namespace qv {

class TDIRManager {
 public:
  // Loads the directory; raises ESFSError when a directory page cannot be read
  // or the chain is damaged.  A page whose checksum fails (a cut kept part of
  // its write) is taken record by record: a record that fails the checks a
  // record must pass is cleared, as one that only its count reached the disk
  // with.
  TDIRManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace);
  TDIRManager(const TDIRManager&) = delete;
  TDIRManager& operator=(const TDIRManager&) = delete;

  void Load();
  // Stores a new record in the lowest deleted one, or appends it. False with
  // LastError errDiskFull when no page could be had for a new directory page.
  bool AddItem(const TDirectoryElement& rec, int32_t& index);
  void ReadItem(int32_t index, TDirectoryElement& rec) const;
  // A writable open's repair of what a cut left in the directory pages: a
  // torn page, taken record by record at the load, is written back whole,
  // and records past DirItemCount are cleared.  True when it wrote.
  bool RewriteDamagedPages();
  void WriteItem(int32_t index, const TDirectoryElement& rec);

  // Resolved from the current folder: -1 the root, below -1 not found.
  int32_t FindByName(std::string_view name) const;
  std::string GetFullFilePath(int32_t index) const;

  // The record number of a new empty file, or -1. No check for an existing
  // entry of that name. A password is refused: no container the program
  // makes has one.
  int32_t FileCreate(std::string_view name, std::string_view password = {},
                     std::string_view controlQuestion = {}, std::string_view controlAnswer = {});
  // The record number of a file (not a folder), or -1; counts the open and, in
  // a writable container, stamps the last access.
  int32_t FileOpen(std::string_view name, std::string_view password, std::string& key);
  void FileClose(int32_t index);
  // -1 for a number outside the records.
  int32_t GetOpenFiles(int32_t index) const;
  // Renames or moves an entry that is not open; a folder keeps its contents.
  bool RenameFile(std::string_view oldName, std::string_view newName);

  bool IsPasswordValid(std::string_view name, std::string_view password) const;
  bool RestorePasswordByControlAnswer(std::string_view name, std::string_view answer,
                                      std::string& password) const;
  std::string GetControlQuestion(std::string_view name) const;
  bool GetPasswordHeader(std::string_view name, uint8_t (&header)[kPasswordHeaderSize]) const;
  bool SetPasswordHeader(std::string_view name, const uint8_t (&header)[kPasswordHeaderSize]);
  bool IsFileEncrypted(std::string_view name) const;

  // 0, errSearchFolderNotFound or errNoMoreEntries.
  int32_t FindFirst(std::string_view path, int32_t attr, TSearchRec& searchRec);
  int32_t FindNext(TSearchRec& searchRec);
  void FindClose(TSearchRec& searchRec);

  const std::string& GetCurrentDir() const { return CurrentDir; }
  bool SetCurrentDir(std::string_view path);
  bool RemoveDir(std::string_view path);
  bool CreateDir(std::string_view path);
  bool ForceDirectories(std::string_view path);
  // True for any entry of that name that is not hidden, system or volume, so a
  // plain file answers True as well.
  bool DirectoryExists(std::string_view path);

  int32_t LastError = 0;

  // Read access for checks and tests.
  const TDIRArray& GetDirArray() const { return DirArray; }
  const TIntegerArray& GetDirPages() const { return DirPages; }
  int32_t GetCurrentDirIndex() const { return CurrentDirIndex; }
  int32_t GetRecordsPerPage() const { return RecordsPerPage; }

 private:
  int32_t StartFor(std::string_view path) const;
  // The folder a new entry of path goes into (below -1: not found) and its
  // name; folderPart is the path's non-empty folder part, if any.
  int32_t ResolveTarget(std::string_view path, std::string& folderPart, std::string& leaf) const;
  bool IsFolder(int32_t index) const;
  bool IsWithin(int32_t folder, int32_t ancestor) const;
  int32_t DeepestExisting(std::string_view path) const;
  int32_t FindFile(std::string_view name) const;
  void WriteDirPage(int32_t pageIndex, bool keepLink, const char* saveError);
  void UndoAppend(bool pageAdded, int32_t oldFirstDirPageNo);
  bool IsSoundRecord(const TDirectoryElement& rec, int32_t itemCount) const;

  TFreeSpaceManager& FreeSpace;
  TIntegerArray DirPages{0, 10, 100};
  int32_t RecordsPerPage;
  int32_t DirPageBytes;
  TPageFileManager& PageFile;
  TDIRArray DirArray;
  TIntegerArray OpenCounts{0, 10, 100};
  std::string CurrentDir = "\\";
  int32_t CurrentDirIndex = -1;
  int32_t LowestFreeRecord = 0;
  std::vector<int32_t> DamagedPages;  // by index in the chain
  bool StaleTail = false;
};

}  // namespace qv
