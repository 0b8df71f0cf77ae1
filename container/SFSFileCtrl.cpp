#include "SFSFileCtrl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "SFSErrors.h"
#include "SFSFaults.h"

namespace qv {

namespace {

constexpr char kPartSignature[] = "AAMVHFSS";
constexpr char kContainerSignature[] = "AASFSSGN";
constexpr int kStubScanChunk = 65535;

TDiskFaults* gFaults = nullptr;

[[noreturn]] void RaiseLastOSError() {
  const int code = errno;
  throw EOSError(code,
                 "System Error.  Code: " + std::to_string(code) + ".\n" + std::strerror(code));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int64_t ReadInt64LE(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

void WriteInt64LE(uint8_t* p, int64_t value) {
  auto v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

bool HasPartSignature(const uint8_t* header) {
  return std::memcmp(header, kPartSignature, 8) == 0;
}

}  // namespace

void SetDiskFaults(TDiskFaults* faults) {
  gFaults = faults;
}
TDiskFaults* GetDiskFaults() {
  return gFaults;
}

bool IsPlainPartName(const uint8_t* field, int fieldSize, std::string& name) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, fieldSize));
  if (end == nullptr) return false;
  name.assign(reinterpret_cast<const char*>(field), end - field);
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string::npos;
}

// ---------------------------------------------------------------------------
// TSFSAbstractFile

TSFSAbstractFile::TSFSAbstractFile(std::string fileName, bool readOnly, bool exclusive)
    : FileName(std::move(fileName)), Exclusive(exclusive), ReadOnly(readOnly) {}

int64_t TSFSAbstractFile::GetSize() {
  const int64_t pos = Seek(soCurrent, 0);
  const int64_t size = Seek(soEnd, 0);
  Seek(soBeginning, pos);
  return size;
}

void TSFSAbstractFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw ESFSError("TSFSAbstractFile.ReadBuffer - Stream read error");
}

void TSFSAbstractFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw ESFSError("TSFSAbstractFile.WriteBuffer - Stream write error");
}

// ---------------------------------------------------------------------------
// TSFSDiskFile

TSFSDiskFile::TSFSDiskFile(std::string fileName, bool readOnly, bool exclusive)
    : TSFSAbstractFile(std::move(fileName), readOnly, exclusive) {}

TSFSDiskFile::~TSFSDiskFile() {
  try {
    Close();
  } catch (...) {
  }
}

bool TSFSDiskFile::Open(bool create) {
  Close();
  int flags = O_CLOEXEC | (ReadOnly ? O_RDONLY : O_RDWR);
  if (create && !ReadOnly) flags |= O_CREAT;
  const int fd = ::open(FileName.c_str(), flags, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::flock(fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Truncate only once the lock is ours, so a refused create leaves the file alone.
  if (create && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  Handle = fd;
  Pos = 0;
  return true;
}

void TSFSDiskFile::Close() {
  if (Handle < 0) return;
  if (!ReadOnly) ::fsync(Handle);
  ::close(Handle);
  Handle = -1;
}

void TSFSDiskFile::FlushBuffers() {
  if (Handle < 0 || ReadOnly) return;
  if (gFaults != nullptr) {
    if (const int err = gFaults->BeforeFlush(FileName)) {
      errno = err;
      RaiseLastOSError();
    }
  }
  if (::fsync(Handle) != 0) RaiseLastOSError();
}

void TSFSDiskFile::Reopen() {
  const int64_t pos = Pos;
  Close();
  Open(false);
  Pos = pos;
}

void TSFSDiskFile::SetExclusive(bool value) {
  if (value == Exclusive) return;
  Exclusive = value;
  Reopen();
}

void TSFSDiskFile::SetReadOnly(bool value) {
  if (value == ReadOnly) return;
  ReadOnly = value;
  Reopen();
}

void TSFSDiskFile::SetSize(int64_t newSize) {
  if (Handle < 0) {
    errno = EBADF;
    RaiseLastOSError();
  }
  struct stat st;
  if (::fstat(Handle, &st) != 0) RaiseLastOSError();
  if (newSize > st.st_size && gFaults != nullptr) {
    if (const int err = gFaults->BeforeGrow(FileName, newSize)) {
      errno = err;
      RaiseLastOSError();
    }
  }
  if (newSize > st.st_size) {
    // Reserve the blocks now, so that a full disk shows here and not at a later page write.
    const int rc = ::posix_fallocate(Handle, st.st_size, newSize - st.st_size);
    if (rc == EOPNOTSUPP || rc == EINVAL) {
      if (::ftruncate(Handle, newSize) != 0) RaiseLastOSError();
    } else if (rc != 0) {
      ::ftruncate(Handle, st.st_size);
      errno = rc;
      RaiseLastOSError();
    }
  } else if (newSize < st.st_size) {
    if (::ftruncate(Handle, newSize) != 0) RaiseLastOSError();
  }
  Pos = newSize;
}

int64_t TSFSDiskFile::GetSize() {
  struct stat st;
  if (Handle < 0 || ::fstat(Handle, &st) != 0) return -1;
  return st.st_size;
}

int64_t TSFSDiskFile::Seek(uint16_t origin, int64_t offset) {
  switch (origin) {
    case soBeginning:
      Pos = offset;
      break;
    case soCurrent:
      Pos += offset;
      break;
    case soEnd:
      Pos = GetSize() + offset;
      break;
    default:
      break;
  }
  return Pos;
}

int32_t TSFSDiskFile::ReadAt(int64_t offset, void* buffer, int32_t count) {
  if (Handle < 0 || offset < 0) return -1;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(Handle, p + done, count - done, offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

int32_t TSFSDiskFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (Handle < 0 || offset < 0 || ReadOnly) return -1;
  if (gFaults != nullptr) {
    if (gFaults->BeforeWrite(FileName, offset, count) != 0) return -1;
    if (gFaults->DropWrite(FileName, offset, count)) return count;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t put = ::pwrite(Handle, p + done, count - done, offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (put == 0) break;
    done += static_cast<int32_t>(put);
  }
  return done;
}

int32_t TSFSDiskFile::Read(void* buffer, int32_t count) {
  const int32_t got = ReadAt(Pos, buffer, count);
  if (got > 0) Pos += got;
  return got;
}

int32_t TSFSDiskFile::Write(const void* buffer, int32_t count) {
  if (count == 0) {
    if (Handle < 0 || ::ftruncate(Handle, Pos) != 0) return -1;
    return 0;
  }
  const int32_t put = WriteAt(Pos, buffer, count);
  if (put > 0) Pos += put;
  return put;
}

// ---------------------------------------------------------------------------
// TSFSHugeFile

TSFSHugeFile::TSFSHugeFile(std::string fileName, bool readOnly, bool exclusive, bool inMemory,
                           int64_t maxPartSize)
    : FileName(std::move(fileName)),
      Exclusive(exclusive),
      ReadOnly(readOnly),
      InMemory(inMemory),
      MaxPartSize(maxPartSize) {
  if (MaxPartSize == -1) {
    MaxPartSize = GetMaxFileSize(FileName);
    if (MaxPartSize <= 0) MaxPartSize = kDefaultMaxPartSize;
  }
  PartDataSize = MaxPartSize - kPartHeaderSize;
  if (PartDataSize < 100)
    throw ESFSError("File part size is too small. Minimal part size is " +
                    std::to_string(kMinPartSize));
}

TSFSHugeFile::~TSFSHugeFile() {
  InMemory = false;
  try {
    Close();
  } catch (...) {
  }
}

std::unique_ptr<TSFSAbstractFile> TSFSHugeFile::NewPart(const std::string& name) const {
  if (InMemory) throw ESFSError("TSFSHugeFile - in-memory mode is not available.");
  return std::make_unique<TSFSDiskFile>(name, ReadOnly, Exclusive);
}

TSFSHugeFile::PartPos TSFSHugeFile::GetFileNoAndOffset(int64_t logical) const {
  const int64_t shifted = logical + StubSize;
  const int64_t k = shifted / PartDataSize;
  return {k, shifted - k * PartDataSize - (k == 0 ? StubSize : 0)};
}

int64_t TSFSHugeFile::PartFileOffset(const PartPos& pos) const {
  return kPartHeaderSize + pos.Offset + (pos.Part == 0 ? StubSize : 0);
}

int64_t TSFSHugeFile::PartRoom(const PartPos& pos) const {
  return PartDataSize - pos.Offset - (pos.Part == 0 ? StubSize : 0);
}

void TSFSHugeFile::InitPartHeader(uint8_t* header) const {
  std::memset(header, 0, kPartHeaderSize);
  std::memcpy(header, kPartSignature, 8);
  WriteInt64LE(header + 8, MaxPartSize);
}

void TSFSHugeFile::WritePartHeader(size_t index, const uint8_t* header) {
  const int64_t at = index == 0 ? StubSize : 0;
  if (Parts[index]->WriteAt(at, header, kPartHeaderSize) != kPartHeaderSize)
    throw ESFSError("TSFSHugeFile.WriteBuffer - Stream write error");
}

bool TSFSHugeFile::Open(bool create, bool ignoreBrokenChain) {
  if (Opened) throw ESFSError("TSFSHugeFile.InternalOpen - File is already open.");
  if (!Parts.empty()) throw ESFSError("TSFSHugeFile.InternalOpen - File was not closed.");
  bool result;
  ChainCorrupt = false;
  if (create) {
    DeleteFile();
    StubSize = 0;
    result = AppendPartFile();
    Size = 0;
  } else {
    const bool complete = OpenFilesChain(FileName);
    result = !ChainCorrupt && (complete || (ignoreBrokenChain && !Parts.empty()));
    if (result) {
      Size = -StubSize;
      for (auto& part : Parts) Size += part->GetSize() - kPartHeaderSize;
    } else {
      Parts.clear();
    }
  }
  Position = 0;
  Opened = result;
  return result;
}

void TSFSHugeFile::Close() {
  Parts.clear();
  Size = 0;
  Position = 0;
  Opened = false;
}

void TSFSHugeFile::CalculateStubSize(TSFSAbstractFile& part0) {
  StubSize = 0;
  std::vector<uint8_t> chunk(kStubScanChunk);
  uint8_t probe[kPartHeaderSize + 8];
  int64_t base = 0;
  for (;;) {
    const int32_t got = part0.ReadAt(base, chunk.data(), kStubScanChunk);
    if (got < 4) return;
    for (int32_t i = 0; i + 4 <= got; ++i) {
      if (std::memcmp(&chunk[i], "AAMV", 4) != 0) continue;
      if (part0.ReadAt(base + i, probe, sizeof probe) != static_cast<int32_t>(sizeof probe))
        continue;
      if (HasPartSignature(probe) &&
          std::memcmp(probe + kPartHeaderSize, kContainerSignature, 8) == 0) {
        StubSize = base + i;
        return;
      }
    }
    if (got < kStubScanChunk) return;
    base += got - 3;  // overlap so a signature across chunks is still seen
  }
}

bool TSFSHugeFile::OpenFilesChain(const std::string& fileName) {
  const std::string folder = FolderOf(fileName);
  std::string name = NameOf(fileName);
  std::set<std::string> seen;
  uint8_t header[kPartHeaderSize];
  for (;;) {
    if (!seen.insert(name).second) {
      ChainCorrupt = true;  // a chain that names a part twice would loop
      return false;
    }
    auto part = NewPart(folder + name);
    if (!part->Open(false)) return false;
    const size_t index = Parts.size();
    if (index == 0) CalculateStubSize(*part);
    const int64_t at = index == 0 ? StubSize : 0;
    const int64_t fileSize = part->GetSize();
    if (part->ReadAt(at, header, kPartHeaderSize) != kPartHeaderSize || !HasPartSignature(header) ||
        fileSize - at < kPartHeaderSize)
      return false;
    if (index == 0) {
      MaxPartSize = ReadInt64LE(header + 8);
      PartDataSize = MaxPartSize - kPartHeaderSize;
      // Mapping divides by the data size and part 0 must hold at least one byte.
      if (MaxPartSize < kMinPartSize || StubSize >= PartDataSize) {
        ChainCorrupt = true;
        return false;
      }
    }
    Parts.push_back(std::move(part));
    const bool last =
        std::all_of(header + 16, header + 16 + kPartNameSize, [](uint8_t b) { return b == 0; });
    if (last) return true;
    if (!IsPlainPartName(header + 16, kPartNameSize, name)) {
      ChainCorrupt = true;  // never follow a name out of the container's folder
      return false;
    }
    if (fileSize < MaxPartSize) return false;
  }
}

bool TSFSHugeFile::AppendPartFile() {
  std::string name;
  if (Parts.empty()) {
    name = FileName;
  } else {
    size_t n = Parts.size();
    do {
      name = FileName + std::to_string(n++);
    } while (FileExists(name));
  }
  Parts.push_back(NewPart(name));
  TSFSAbstractFile& part = *Parts.back();
  if (!part.Open(true)) return false;
  uint8_t header[kPartHeaderSize];
  InitPartHeader(header);
  WritePartHeader(Parts.size() - 1, header);
  if (Parts.size() > 1) {
    InitPartHeader(header);
    const std::string own = NameOf(name);
    std::memcpy(header + 16, own.data(), std::min<size_t>(own.size(), kPartNameSize - 1));
    WritePartHeader(Parts.size() - 2, header);
  }
  return true;
}

void TSFSHugeFile::DeleteLastPartFile() {
  if (Parts.size() <= 1) throw ESFSError("TSFSHugeFile.DeleteLastPartFile - No parts to delete.");
  const std::string name = Parts.back()->GetFileName();
  Parts.pop_back();
  if (!InMemory) ::unlink(name.c_str());
  uint8_t header[kPartHeaderSize];
  InitPartHeader(header);
  WritePartHeader(Parts.size() - 1, header);
}

void TSFSHugeFile::SetSize(int64_t newSize) {
  if (Parts.empty()) throw ESFSError("TSFSHugeFile.SetSize - File is not open.");
  if (newSize < 0) throw ESFSError("TSFSHugeFile.SetSize - Size < 0.");
  if (newSize != Size) {
    const PartPos pos = GetFileNoAndOffset(newSize);
    if (newSize > Size) {
      const size_t oldParts = Parts.size();
      const PartPos oldEnd = GetFileNoAndOffset(Size);
      try {
        while (static_cast<int64_t>(Parts.size()) - 1 < pos.Part) {
          Parts.back()->SetSize(MaxPartSize);
          AppendPartFile();
        }
        Parts[pos.Part]->SetSize(PartFileOffset(pos));
      } catch (...) {
        // A growth that fails half-way (a full disk) leaves the chain as it was.
        try {
          while (Parts.size() > oldParts) DeleteLastPartFile();
          if (oldEnd.Part < static_cast<int64_t>(Parts.size()))
            Parts[oldEnd.Part]->SetSize(PartFileOffset(oldEnd));
        } catch (...) {
        }
        throw;
      }
    } else {
      while (static_cast<int64_t>(Parts.size()) - 1 > pos.Part) DeleteLastPartFile();
      Parts[pos.Part]->SetSize(PartFileOffset(pos));
    }
  }
  Size = newSize;
  Position = newSize;
}

int64_t TSFSHugeFile::Seek(uint16_t origin, int64_t offset) {
  switch (origin) {
    case soBeginning:
      if (offset < 0) throw ESFSError("TSFSHugeFile.Seek - Offset < 0 from file beginning.");
      Position = offset;
      break;
    case soCurrent:
      Position += offset;
      break;
    case soEnd:
      Position = Size + offset;
      break;
    default:
      break;
  }
  // A relative seek before the start pins to 0 rather than leaving a negative position.
  if (Position < 0) Position = 0;
  return Position;
}

int32_t TSFSHugeFile::Read(void* buffer, int32_t count) {
  if (Position > Size) throw ESFSError("TSFSHugeFile.Read - Stream read error.");
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const PartPos pos = GetFileNoAndOffset(Position);
    if (pos.Part >= static_cast<int64_t>(Parts.size())) break;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count - done, PartRoom(pos)));
    const int32_t got = Parts[pos.Part]->ReadAt(PartFileOffset(pos), p + done, want);
    if (got <= 0) break;
    done += got;
    Position += got;
    if (got < want) break;
  }
  return done;
}

int32_t TSFSHugeFile::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (Parts.empty()) return -1;
  if (Position > Size) {
    const int64_t pos = Position;
    SetSize(pos);
    Position = pos;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const PartPos pos = GetFileNoAndOffset(Position);
    if (pos.Part >= static_cast<int64_t>(Parts.size()) && !AppendPartFile()) return done - 1;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count - done, PartRoom(pos)));
    const int32_t put = Parts[pos.Part]->WriteAt(PartFileOffset(pos), p + done, want);
    if (put < 0) return done - 1;
    done += put;
    Position += put;
    if (Position > Size) Size = Position;
    if (put < want) break;
  }
  return done;
}

void TSFSHugeFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw ESFSError("TSFSHugeFile.ReadBuffer - Stream read error");
}

void TSFSHugeFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw ESFSError("TSFSHugeFile.WriteBuffer - Stream write error");
}

void TSFSHugeFile::FlushBuffers() {
  for (auto& part : Parts) part->FlushBuffers();
}

bool TSFSHugeFile::DeleteFile() {
  if (InMemory) {
    Parts.clear();
    Size = 0;
    return true;
  }
  const std::string folder = FolderOf(FileName);
  std::string path = FileName;
  std::set<std::string> seen;
  uint8_t header[kPartHeaderSize];
  for (bool first = true;; first = false) {
    TSFSDiskFile file(path, true, false);
    if (!file.Open(false)) return false;
    const int32_t got = file.ReadAt(first ? StubSize : 0, header, kPartHeaderSize);
    file.Close();
    const bool ours = got == kPartHeaderSize && HasPartSignature(header);
    // Later parts are deleted only when they carry the part signature: a name
    // read from a damaged or foreign file must not cost the user a file.
    if (!first && !ours) return true;
    if (::unlink(path.c_str()) != 0) return false;
    std::string next;
    if (!ours || !IsPlainPartName(header + 16, kPartNameSize, next)) return true;
    if (!seen.insert(next).second) return true;
    path = folder + next;
  }
}

// ---------------------------------------------------------------------------

int64_t GetMaxFileSize(const std::string&) {
  // The limits the format knows are for Windows volumes; every Linux file
  // system takes the row for "any other file system", which means no limit
  // known (the chain then uses 2147483647).
  return 0;
}

int64_t VolumeFreeBytes(const std::string& fileName) {
  std::string folder = FolderOf(fileName);
  if (folder.empty()) folder = ".";
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace qv
