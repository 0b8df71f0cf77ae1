#pragma once
// The operating system under the container store.  Every system call of the
// store is made in SFSOsPosix.cpp: part files on disk, volume and memory
// figures, moving files without replacing, the clock, local time and the
// environment, and the disk faults the tests inject, which pass through here
// and nowhere else.  The rest of the store is
// portable C++ and reports what it gets from here.
//
// Failures are the system's error codes (<cerrno>); EWOULDBLOCK from Open
// means another open holds a lock that excludes this one.
//
// Locks: an open may take an advisory lock on the whole file, shared or
// exclusive.  The lock belongs to the open, not to the process, so two opens
// of one file conflict even within one process; a refused lock is never
// waited for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// Faults injected under every disk file of the process: tests make chosen
// opens, writes, growths or flushes fail, or drop writes as a power cut would.
class TDiskFaults {
 public:
  virtual ~TDiskFaults() = default;
  // Each returns 0 to let the call through, or an error code to fail it.
  virtual int BeforeOpen(const std::string& /*file*/, bool /*write*/) { return 0; }
  virtual int BeforeWrite(const std::string& /*file*/, int64_t /*offset*/, int32_t /*count*/) {
    return 0;
  }
  virtual int BeforeGrow(const std::string& /*file*/, int64_t /*newSize*/) { return 0; }
  // A folder's sync (OsSyncFolder) comes here and to Synced with the folder's path.
  virtual int BeforeFlush(const std::string& /*file*/) { return 0; }
  // What a write that went through put on the disk, and a sync that did.
  virtual void Wrote(const std::string& /*file*/, int64_t /*offset*/, const void* /*data*/,
                     int32_t /*count*/) {}
  virtual void Synced(const std::string& /*file*/) {}
  // True drops the write silently: it reports success but never reaches the disk.
  virtual bool DropWrite(const std::string& /*file*/, int64_t /*offset*/, int32_t /*count*/) {
    return false;
  }
};

// Installs faults for every disk file of the process; nullptr removes them.
void SetDiskFaults(TDiskFaults* faults);
TDiskFaults* GetDiskFaults();

// The clock the store stamps its records with.  Whether an open rewrites its
// record depends on whether the two-second tick has changed, so tests install
// their own clock and meet that write on purpose, never by chance.
class TClock {
 public:
  virtual ~TClock() = default;
  // Seconds since 1970-01-01 UTC.
  virtual int64_t UnixNow() = 0;
};

// Installs a clock for the whole process; nullptr brings back the system's.
void SetClock(TClock* clock);

struct TOsFileId {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TOsFileId&) const = default;
};

// One buffer of a read into several.
struct TIoSlice {
  void* Base;
  size_t Length;
};

enum class TOsLock : uint8_t { None, Shared, Exclusive };

struct TOsOpenMode {
  bool Write = false;      // read and write; otherwise read only
  bool Create = false;     // made when missing (with Write)
  bool OwnerOnly = false;  // readable and writable by the owner alone, from the first byte
  TOsLock Lock = TOsLock::None;
  // One writer at a time: a write lock on the file's first byte, apart from
  // Lock, so that readers may still share the file with that writer.
  bool SoleWriter = false;
};

// A regular file on disk, open or closed.
class TOsFile {
 public:
  TOsFile() = default;
  ~TOsFile();
  TOsFile(const TOsFile&) = delete;
  TOsFile& operator=(const TOsFile&) = delete;

  // 0 or an error code.  An existing file opened OwnerOnly loses the access
  // of others before anything is written to it.
  int Open(const std::string& path, const TOsOpenMode& mode);
  // A file opened for writing is synced first.
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  // Whether the last successful Open made the file.
  bool Made() const { return MadeByOpen; }
  const std::string& Path() const { return Name; }

  // Bytes moved, fewer at the end of the file; -1 on failure.
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) const;
  int64_t ReadAtV(int64_t offset, const TIoSlice* slices, int count) const;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count);
  // -1 when closed.
  int64_t Size() const;
  // 0 or an error code.  Growth reserves the blocks, so a full disk shows
  // here and not at a later write; a failed growth leaves the old size.
  int Resize(int64_t newSize);
  int Sync();
  // Queues the file's unwritten pages for the disk and returns at once: a
  // later Sync finds less to wait for.
  void StartWriteBack();
  std::optional<TOsFileId> Id() const;
  // No access for group or others.
  bool IsOwnerOnly() const;

 private:
  int Fd = -1;
  bool Writable = false;
  bool MadeByOpen = false;
  std::string Name;
};

// Whether anything, even a dangling link, has that name.
bool OsNameTaken(const std::string& path);
// Whether path leads to an existing file.
bool OsFileExists(const std::string& path);
// Whether path names a symbolic link.
bool OsIsLink(const std::string& path);
std::optional<TOsFileId> OsFileIdOf(const std::string& path);
// 0 or an error code.
int OsDeleteFile(const std::string& path);
// Renames from to to unless to exists: renameat2 with RENAME_NOREPLACE, or
// link and unlink where the file system refuses that flag.
bool OsMoveNoReplace(const std::string& from, const std::string& to);
// The fallback alone: link() refuses an existing target as renameat2 does.
bool OsMoveByLink(const std::string& from, const std::string& to);
// Puts the folder's entries (names made, renamed or deleted in it) on the
// disk.  0 or an error code.
int OsSyncFolder(const std::string& folder);
// Replaces to's content by from's whole content and syncs it.
bool OsCopyContent(const TOsFile& from, TOsFile& to);
// Free bytes available to the caller on the volume holding path, or -1.
int64_t OsVolumeFreeBytes(const std::string& path);
// Free physical memory in bytes, or -1.
int64_t OsFreeMemoryBytes();
// The system's text for an error code.
std::string OsErrorText(int code);

// Local time as the calendar shows it; Month 1..12.
struct TOsLocalTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};
// Seconds since 1970-01-01 UTC, from the installed clock.
int64_t OsUnixNow();
// False when the system cannot convert the time.
bool OsLocalTime(int64_t unixSeconds, TOsLocalTime& local);
// The UTC seconds of a local time; daylight saving as the date has it.
int64_t OsUnixFromLocalTime(const TOsLocalTime& local);
// The value of an environment variable, empty when unset.
std::string OsEnvironment(const char* name);

// A write that the program's own last-resort end must not cut (a stored file
// and its replacement, a picture's set of images) holds this while it runs.
// Holds may nest and come from any thread.
class TWriteHold {
 public:
  TWriteHold();
  ~TWriteHold();
  TWriteHold(const TWriteHold&) = delete;
  TWriteHold& operator=(const TWriteHold&) = delete;
};
// Ends the process with code, at once or as soon as no write is held; a
// write that starts afterwards never runs.
[[noreturn]] void OsExitBetweenWrites(int code);

}  // namespace qv
