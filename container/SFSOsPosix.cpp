/*
 * Wraps POSIX file, folder, clock and process calls for the store, returning errno codes or -1
 * instead of throwing. TOsFile keeps one descriptor with its name and write flag; Open sets them,
 * and reads, writes, resizes and syncs go through positional calls that retry after EINTR. When a
 * TDiskFaults object is set, opens, writes, growth and flushes ask it first, so tests can refuse,
 * drop or record them; a TClock set with SetClock stands in for the system time. TWriteHold and
 * OsExitBetweenWrites share a mutex and a count, so that the process ends only when no write is
 * held.
 */
#include "SFSOsPosix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace qv {

namespace {

// Read without a lock, so tests set and clear it only while no other thread works on files.
TDiskFaults* gFaults = nullptr;
// The picture encoder's threads may stamp records while a test swaps clocks.
std::atomic<TClock*> gClock = nullptr;

// TIoSlice is laid out as struct iovec, so an array of slices can be handed to preadv unchanged.
static_assert(sizeof(TIoSlice) == sizeof(struct iovec) &&
              offsetof(TIoSlice, Base) == offsetof(struct iovec, iov_base) &&
              offsetof(TIoSlice, Length) == offsetof(struct iovec, iov_len));

const struct iovec* AsIovec(const TIoSlice* slices) {
  return reinterpret_cast<const struct iovec*>(slices);
}

// One slice at a time: what is left of a read the vector call cut short.
int64_t ReadSlices(const TOsFile& file, int64_t offset, const TIoSlice* slices, int count) {
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    // Each slice is read with ReadAt, which loops until the slice is full or the file ends.
    const auto want = static_cast<int32_t>(slices[i].Length);
    const int32_t got = file.ReadAt(offset + done, slices[i].Base, want);
    // An error or the end of file on the first slice returns that result; after some bytes it
    // returns what was read.
    if (got <= 0) return done > 0 ? done : got;
    done += got;
    // A slice read short means the file ended, so later slices are not tried.
    if (got < want) break;
  }
  return done;
}

}  // namespace

void SetDiskFaults(TDiskFaults* faults) {
  gFaults = faults;
}

TDiskFaults* GetDiskFaults() {
  return gFaults;
}

void SetClock(TClock* clock) {
  gClock = clock;
}

// ---------------------------------------------------------------------------
// TOsFile

TOsFile::~TOsFile() {
  Close();
}

// Returns 0 on success or an errno code; on any failure after the open the descriptor is closed
// and the object is left closed.
int TOsFile::Open(const std::string& path, const TOsOpenMode& mode) {
  // A reopen first closes, and thereby syncs, any file held before.
  Close();
  // A nonzero answer from the fault hook is returned as the open's error.
  if (gFaults != nullptr) {
    if (const int err = gFaults->BeforeOpen(path, mode.Write)) return err;
  }
  // O_CLOEXEC keeps the descriptor from passing into programs this process starts.
  const int flags = O_CLOEXEC | (mode.Write ? O_RDWR : O_RDONLY);
  // The umask still applies to a file made here.
  const mode_t permissions = mode.OwnerOnly ? 0600 : 0666;
  bool made = false;
  int fd = -1;
  if (mode.Write && mode.Create) {
    // Told apart so that a caller can take back a file it made.
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, permissions);
    // O_EXCL succeeds only when this call makes the file; when it already exists it is opened
    // plainly and made stays false.
    made = fd >= 0;
    // Only EEXIST falls back to a plain open; other errors are returned as they are.
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags, permissions);
  } else {
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) return errno;
  // Removes the file only if this call made it, so a failed open never deletes a file that existed
  // before.
  const auto fail = [&](int code) {
    if (made) ::unlink(path.c_str());
    ::close(fd);
    return code;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  // Directories give EISDIR and other non-regular files EINVAL.
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // LOCK_NB makes a lock held elsewhere fail with EWOULDBLOCK instead of waiting.
  if (mode.Lock != TOsLock::None &&
      ::flock(fd, (mode.Lock == TOsLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    return fail(errno == EAGAIN ? EWOULDBLOCK : errno);
  // An open-file-description lock on byte 0 belongs to this descriptor, not to the process, so a
  // second open in the same process is refused too.
  if (mode.SoleWriter) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    // F_OFD_SETLK does not wait: a lock held elsewhere fails with EAGAIN or EACCES, both reported
    // as EWOULDBLOCK.
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0)
      return fail(errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno);
  }
  // A file deleted between the open and the lock is not the one the name leads to.
  if (mode.Lock != TOsLock::None && (::fstat(fd, &st) != 0 || st.st_nlink == 0))
    return fail(ENOENT);
  // Strips group and other permission bits of a writable file that has any, keeping the owner bits
  // and the setuid, setgid and sticky bits.
  if (mode.OwnerOnly && mode.Write && (st.st_mode & 077) != 0 &&
      ::fchmod(fd, st.st_mode & 07700) != 0)
    return fail(errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  // The fields are set only after every check passed.
  Fd = fd;
  Writable = mode.Write;
  MadeByOpen = made;
  Name = path;
  return 0;
}

// Closing twice, or a file never opened, does nothing.
void TOsFile::Close() {
  if (Fd < 0) return;
  // Flushes a writable file before closing; the result of the flush is not reported.
  if (Writable) ::fsync(Fd);
  ::close(Fd);
  Fd = -1;
}

// Returns the bytes read, fewer than count only at the end of the file: asking 4096 where 100
// remain gives 100; -1 only when nothing was read.
int32_t TOsFile::ReadAt(int64_t offset, void* buffer, int32_t count) const {
  if (Fd < 0 || offset < 0) return -1;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop continues from where it stopped.
    const ssize_t got = ::pread(Fd, p + done, count - done, offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    // Zero means end of file.
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

// Returns the total read across the slices, 0 at end of file, or -1 on an error before anything
// was read.
int64_t TOsFile::ReadAtV(int64_t offset, const TIoSlice* slices, int count) const {
  if (Fd < 0 || offset < 0) return -1;
  ssize_t got;
  do {
    // One vector read is tried first; only EINTR repeats it.
    got = ::preadv(Fd, AsIovec(slices), count, offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  // A short read may stop anywhere; the rest goes the slow way.
  int64_t want = 0;
  for (int i = 0; i < count; ++i) want += static_cast<int64_t>(slices[i].Length);
  // A full read or a read at end of file needs nothing more.
  if (got == want || got == 0) return got;
  // Finds where the short read stopped: with slices of 4096 and 4096 and 5000 bytes read, slice 1
  // has 904 bytes filled and 3192 left.
  int64_t skip = got;
  int i = 0;
  // got is below the total, so the loop ends within the slices.
  while (skip >= static_cast<int64_t>(slices[i].Length))
    skip -= static_cast<int64_t>(slices[i++].Length);
  const TIoSlice rest = {static_cast<uint8_t*>(slices[i].Base) + skip,
                         slices[i].Length - static_cast<size_t>(skip)};
  // The unfilled rest of that one slice is read byte-exact at the offset just past what was read.
  const int64_t more = ReadSlices(*this, offset + got, &rest, 1);
  // Still short, or an error: the file ended there, so the later slices stay unread.
  if (more <= 0 || static_cast<size_t>(more) < rest.Length) return got + std::max<int64_t>(more, 0);
  // Remaining whole slices go back through the vector read; an error there keeps the bytes already
  // read.
  const int64_t tail =
      i + 1 < count ? ReadAtV(offset + got + more, slices + i + 1, count - i - 1) : 0;
  return got + more + std::max<int64_t>(tail, 0);
}

// Returns the bytes written, or -1 when closed, opened for reading or refused before anything was
// written.
int32_t TOsFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (Fd < 0 || offset < 0 || !Writable) return -1;
  if (gFaults != nullptr) {
    // A refusal from the fault hook fails the write with nothing written.
    if (gFaults->BeforeWrite(Name, offset, count) != 0) return -1;
    // A dropped write reports success without touching the file, as a write lost in a crash would.
    if (gFaults->DropWrite(Name, offset, count)) return count;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t put = ::pwrite(Fd, p + done, count - done, offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (put == 0) break;
    done += static_cast<int32_t>(put);
  }
  // The hook learns of the bytes that really reached the file.
  if (gFaults != nullptr && done > 0) gFaults->Wrote(Name, offset, buffer, done);
  return done;
}

int64_t TOsFile::Size() const {
  struct stat st;
  if (Fd < 0 || ::fstat(Fd, &st) != 0) return -1;
  return st.st_size;
}

// Returns 0 or an errno code; an equal size changes nothing.
int TOsFile::Resize(int64_t newSize) {
  if (Fd < 0) return EBADF;
  struct stat st;
  if (::fstat(Fd, &st) != 0) return errno;
  if (newSize > st.st_size) {
    // Write order 3 (SingleFileSystem.h): the blocks are reserved now.
    if (gFaults != nullptr) {
      if (const int err = gFaults->BeforeGrow(Name, newSize)) return err;
    }
    // posix_fallocate reserves the new blocks, so later writes into them do not run out of space.
    const int rc = ::posix_fallocate(Fd, st.st_size, newSize - st.st_size);
    // Where the file system cannot reserve blocks, ftruncate extends the file without reserving
    // them.
    if (rc == EOPNOTSUPP || rc == EINVAL) return ::ftruncate(Fd, newSize) == 0 ? 0 : errno;
    // On any other failure the file is cut back to its old size so no half-grown tail remains.
    if (rc != 0) {
      ::ftruncate(Fd, st.st_size);
      return rc;
    }
    return 0;
  }
  if (newSize < st.st_size && ::ftruncate(Fd, newSize) != 0) return errno;
  return 0;
}

// A closed or read-only file has nothing to flush and counts as synced.
int TOsFile::Sync() {
  if (Fd < 0 || !Writable) return 0;
  if (gFaults != nullptr) {
    if (const int err = gFaults->BeforeFlush(Name)) return err;
  }
  // fdatasync flushes the data and the metadata needed to read it back, such as the size.
  if (::fdatasync(Fd) != 0) return errno;
  if (gFaults != nullptr) gFaults->Synced(Name);
  return 0;
}

// Starts writing back every dirty page of the file without waiting for it; a range of 0, 0 means
// the whole file.
void TOsFile::StartWriteBack() {
  if (Fd >= 0 && Writable) ::sync_file_range(Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Device and inode name the file itself, so two opens of the same file give equal ids whatever
// path led to them.
std::optional<TOsFileId> TOsFile::Id() const {
  struct stat st;
  if (Fd < 0 || ::fstat(Fd, &st) != 0) return std::nullopt;
  return TOsFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// True only when group and others have no permission bits.
bool TOsFile::IsOwnerOnly() const {
  struct stat st;
  return Fd >= 0 && ::fstat(Fd, &st) == 0 && (st.st_mode & 077) == 0;
}

// ---------------------------------------------------------------------------
// Paths and volumes

bool OsNameTaken(const std::string& path) {
  // lstat does not follow a symbolic link, so a dangling link still counts as a taken name.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a dangling link counts as missing.
bool OsFileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool OsIsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<TOsFileId> OsFileIdOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TOsFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Returns 0 or the errno code.
int OsDeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Moves without ever replacing an existing target; false when the target exists or the move fails.
bool OsMoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only when the system or file system lacks RENAME_NOREPLACE is the link-and-unlink way tried.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  return OsMoveByLink(from, to);
}

// link fails when the target exists, so this never replaces a file either.
bool OsMoveByLink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  // If the source cannot be removed the new link is removed, leaving one name as before.
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

// Syncing a folder makes the creates, renames and deletes in it persist.
int OsSyncFolder(const std::string& folder) {
  if (gFaults != nullptr) {
    if (const int err = gFaults->BeforeFlush(folder)) return err;
  }
  // A folder one may write in but not read, and a file system that cannot
  // sync folders, leave nothing this program could do better.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // EACCES counts as success, as the comment above explains.
  if (fd < 0) return errno == EACCES ? 0 : errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // EINVAL from fsync means the file system cannot sync folders, which also counts as success.
  if (err == EINVAL) err = 0;
  if (err == 0 && gFaults != nullptr) gFaults->Synced(folder);
  return err;
}

// Replaces the whole content of to with that of from and syncs it; false on any failed step,
// leaving to partly written.
bool OsCopyContent(const TOsFile& from, TOsFile& to) {
  if (to.Resize(0) != 0) return false;
  // Copies in chunks of 1 MiB.
  std::vector<uint8_t> buffer(1 << 20);
  const auto chunk = static_cast<int32_t>(buffer.size());
  for (int64_t at = 0;;) {
    const int32_t got = from.ReadAt(at, buffer.data(), chunk);
    if (got < 0) return false;
    if (got == 0) break;
    // A short write counts as a failure.
    if (to.WriteAt(at, buffer.data(), got) != got) return false;
    at += got;
  }
  return to.Sync() == 0;
}

// Returns the bytes available to an unprivileged user on the volume holding path, or -1.
int64_t OsVolumeFreeBytes(const std::string& path) {
  const auto slash = path.rfind('/');
  // Keeps the folder part with its slash: "/x" gives "/" and a name without a slash gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

int64_t OsFreeMemoryBytes() {
  // Free physical memory, not counting what the system could reclaim from caches; -1 when either
  // value is unknown.
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages < 0 || pageSize < 0 ? -1 : static_cast<int64_t>(pages) * pageSize;
}

std::string OsErrorText(int code) {
  return std::strerror(code);
}

int64_t OsUnixNow() {
  // A clock set by a test replaces the system time.
  if (TClock* clock = gClock) return clock->UnixNow();
  return static_cast<int64_t>(std::time(nullptr));
}

bool OsLocalTime(int64_t unixSeconds, TOsLocalTime& local) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return false;
  // tm counts years from 1900 and months from 0; both are shifted to plain numbers.
  local = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

int64_t OsUnixFromLocalTime(const TOsLocalTime& local) {
  std::tm tm{};
  tm.tm_year = local.Year - 1900;
  tm.tm_mon = local.Month - 1;
  tm.tm_mday = local.Day;
  tm.tm_hour = local.Hour;
  tm.tm_min = local.Minute;
  tm.tm_sec = local.Second;
  // -1 lets mktime decide whether daylight saving applies to the given local time.
  tm.tm_isdst = -1;
  // mktime returns -1 for a time it cannot represent.
  return static_cast<int64_t>(std::mktime(&tm));
}

std::string OsEnvironment(const char* name) {
  // An unset variable and one set to the empty text both give an empty string.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

namespace {

std::mutex gWriteGate;
std::condition_variable gWritesDone;
int gWritesHeld = 0;

}  // namespace

// Each hold counts one write in progress; OsExitBetweenWrites waits until the count is back at
// zero.
TWriteHold::TWriteHold() {
  // Once the end finds no write held it keeps the gate until _exit, so a
  // write that starts then waits here and never runs.
  const std::lock_guard lock(gWriteGate);
  ++gWritesHeld;
}

TWriteHold::~TWriteHold() {
  const std::lock_guard lock(gWriteGate);
  // The last hold to end wakes the waiting exit.
  if (--gWritesHeld == 0) gWritesDone.notify_all();
}

// Ends the process at once, once no write is held; _exit runs no destructors, so open files are
// not synced by Close.
void OsExitBetweenWrites(int code) {
  std::unique_lock lock(gWriteGate);
  // The gate stays locked until _exit, so any new TWriteHold blocks in its constructor and its
  // write never starts.
  gWritesDone.wait(lock, [] { return gWritesHeld == 0; });
  ::_exit(code);
}

}  // namespace qv
