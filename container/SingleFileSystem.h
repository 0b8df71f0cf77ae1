#pragma once
// The container handle: one object per open container file.  It owns the page
// file, the free-space maps, the directory and the file page maps, and offers
// the stored-file, folder and search operations the rest of the program uses.
// Every operation has written its pages when it returns; there is no save step.
//
// Streams over stored files (SFSStreams.h) register with their container: when
// a container goes away first, its streams are cut loose and refuse further
// use instead of touching freed memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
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

// Failure codes of the handle operations.
inline constexpr int32_t errNotFound = -1;
inline constexpr int32_t errFolderNotFound = -2;
inline constexpr int32_t errSearchClosed = -4;
inline constexpr int32_t errNoMoreFiles = -5;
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
  // modes open an existing one.  Raises ESFSError on every failure.
  TSingleFileSystem(const std::string& fileName, uint16_t mode, const std::string& password = {},
                    const std::string& controlQuestion = {}, const std::string& controlAnswer = {},
                    TSFSCompressionLevel compressionLevel = sfsNone);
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
  bool GetPasswordHeader(const std::string& fileName, uint8_t (&header)[172]);
  void SetPasswordHeader(const std::string& fileName, const uint8_t (&header)[172]);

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
  bool RenameFile(const std::string& oldName, const std::string& newName);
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

  // Read access for checks and tests.
  TPageFileManager& GetPageFile() { return *PageFile; }
  TDIRManager& GetDirManager() { return *DirManager; }
  TFreeSpaceManager& GetFreeSpace() { return *FreeSpace; }
  int32_t OpenHandleCount() const { return Handles.ItemCount(); }

 private:
  friend class TSFSUserFileStream;

  void Construct(const std::string& fileName, uint16_t mode, bool inMemory,
                 const std::string& password, const std::string& controlQuestion,
                 const std::string& controlAnswer, TSFSCompressionLevel compressionLevel,
                 int32_t pageSize, int32_t extentPageCount, int64_t maxPartSize);
  void InternalCreate();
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
