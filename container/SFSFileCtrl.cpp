/*
 * Presents a chain of part files as one logical file, with each part in memory or on disk.
 * TSFSDiskFile and TSFSMemoryFile are the single parts, with a shared position and positional
 * reads and writes. TSFSHugeFile keeps them in Parts and maps each logical position to a part
 * index and an offset past that part's header. Part 0 may begin with a stub that the header
 * follows. Each part header carries the signature, the maximum part size and the plain name of the
 * next part, and an all-zero name ends the chain. Open, rename, copy and delete all follow these
 * names from part 0 onward.
 */
#include "SFSFileCtrl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "SFSErrors.h"
#include "SFSLittleEndian.h"
#include "SFSStream.h"

namespace qv {

namespace {

// FindStubSize scans part 0 in windows of this many bytes.
constexpr int kStubScanChunk = 65535;
// A whole chain is copied in chunks of kChainCopyChunk, and a single part in these smaller chunks.
constexpr int32_t kFileCopyChunk = 61440;
constexpr int32_t kChainCopyChunk = 524288;
// One byte of the name field is always left for the terminating zero that IsPlainPartName
// requires.
constexpr int kMaxPartNameLength = kPartNameSize - 1;

constexpr char kAbstractReadError[] = "TSFSAbstractFile.ReadBuffer - Stream read error";
constexpr char kAbstractWriteError[] = "TSFSAbstractFile.WriteBuffer - Stream write error";
constexpr char kChainReadError[] = "TSFSHugeFile.ReadBuffer - Stream read error";
constexpr char kChainWriteError[] = "TSFSHugeFile.WriteBuffer - Stream write error";
constexpr char kNoMemoryFiles[] = "TSFSHugeFile.RenameFile - No memory files exist.";
constexpr char kCannotCopyMemory[] = "TSFSHugeFile.CopyFile - Cannot copy memory SFS file.";
constexpr char kNotAnImage[] =
    "TSFSHugeFile.LoadFromStream - header corrupted or this is not SFS file.";
constexpr char kMemoryOpenOnlyCreates[] =
    "TSFSMemoryFile.Open - File cannot be open, only creation is available.";

// Carries the errno-style code in EOSError so that callers such as CreateOnDisk can read it back
// from e.Code.
[[noreturn]] void RaiseOSError(int code) {
  throw EOSError(code, "System Error.  Code: " + std::to_string(code) + ".\n" + OsErrorText(code));
}

// Keeps the trailing slash, so folder + name forms a path again; a bare name gives an empty
// folder.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares the full kSignatureSize bytes at the start of a part header.
bool HasPartSignature(const uint8_t* header) {
  return std::memcmp(header, kPartSignature, kSignatureSize) == 0;
}

// A name field of nothing but zero bytes marks the last part of the chain.
bool IsLastPart(const uint8_t* header) {
  return std::all_of(header + kPartNameAt, header + kPartNameAt + kPartNameSize,
                     [](uint8_t b) { return b == 0; });
}

// The field is cleared first, so a shorter name leaves no bytes of an older one. Names longer than
// kMaxPartNameLength are cut to that length.
void SetNextPartName(uint8_t* header, const std::string& name) {
  std::memset(header + kPartNameAt, 0, kPartNameSize);
  std::memcpy(header + kPartNameAt, name.data(), std::min<size_t>(name.size(), kMaxPartNameLength));
}

// Checks a name made here before it goes into a header: not empty, not "." or "..", with no slash,
// backslash or NUL, and short enough to fit the field with its terminator.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= kMaxPartNameLength &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Next-part names follow the chain's base name, whatever its case on disk.
std::string ReplaceIgnoringCase(const std::string& text, const std::string& from,
                                const std::string& to) {
  // Compares in ASCII only and scans left to right without overlap. Example: text "Data.sfs1",
  // from "data.sfs", to "x.sfs" gives "x.sfs1". A text without a match comes back unchanged.
  if (from.empty()) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const bool hit =
        i + from.size() <= text.size() &&
        std::equal(from.begin(), from.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                   [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
    if (hit) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A part file opened without a lock: the chain itself may hold it open and
// locked, and a lock of a second open would be refused.
class TRawPart {
 public:
  // No lock option is passed, which lets this open coexist with the chain's own locked open of the
  // same file.
  TRawPart(const std::string& path, bool write, bool create = false) {
    File.Open(path, {.Write = write, .Create = create});
  }
  bool IsOpen() const { return File.IsOpen(); }
  TOsFile& Get() { return File; }
  // False when fewer than kPartHeaderSize bytes can be read at the given offset, or when the
  // signature does not match.
  bool ReadHeader(int64_t at, uint8_t* header) const {
    return File.ReadAt(at, header, kPartHeaderSize) == kPartHeaderSize && HasPartSignature(header);
  }
  bool WriteHeader(int64_t at, const uint8_t* header) {
    return File.WriteAt(at, header, kPartHeaderSize) == kPartHeaderSize;
  }

 private:
  TOsFile File;
};

// Returns the offset of the first part header that is followed at once by the container signature,
// or 0 when no such header exists. That offset is the stub size. A cheap 4-byte match in the chunk
// is confirmed by a second read of header plus signature.
int64_t FindStubSize(TSFSAbstractFile& part0) {
  std::vector<uint8_t> chunk(kStubScanChunk);
  uint8_t probe[kPartHeaderSize + kSignatureSize];
  int64_t base = 0;
  for (;;) {
    const int32_t got = part0.ReadAt(base, chunk.data(), kStubScanChunk);
    // Fewer than 4 bytes can hold no signature prefix, so the search ends with no stub.
    if (got < 4) return 0;
    for (int32_t i = 0; i + 4 <= got; ++i) {
      if (std::memcmp(&chunk[i], kPartSignature, 4) != 0) continue;
      if (part0.ReadAt(base + i, probe, sizeof probe) != static_cast<int32_t>(sizeof probe))
        continue;
      if (HasPartSignature(probe) &&
          std::memcmp(probe + kPartHeaderSize, kContainerSignature, kSignatureSize) == 0)
        return base + i;
    }
    // A short read means the end of part 0 was reached without a match.
    if (got < kStubScanChunk) return 0;
    base += got - 3;  // overlap so a signature across chunks is still seen
  }
}

}  // namespace

// Reads a next-part name from a header and accepts it only if a zero byte ends it inside the
// field. Empty, ".", ".." and names with a slash or backslash are refused, so a followed name
// never leaves the container's folder.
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

// Gets the size by seeking to the end and then back, so the current position survives the call.
int64_t TSFSAbstractFile::GetSize() {
  const int64_t pos = Seek(soCurrent, 0);
  const int64_t size = Seek(soEnd, 0);
  Seek(soBeginning, pos);
  return size;
}

// Fills the slices one after another from consecutive offsets and stops at the first short read.
// It returns the bytes done so far, or the failing result of the very first read when nothing was
// read.
int64_t TSFSAbstractFile::ReadAtV(int64_t offset, const TIoSlice* slices, int count) {
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    const auto want = static_cast<int32_t>(slices[i].Length);
    const int32_t got = ReadAt(offset + done, slices[i].Base, want);
    if (got <= 0) return done > 0 ? done : got;
    done += got;
    if (got < want) break;
  }
  return done;
}

// Turns a short or failed read into an exception. A zero count is a no-op and never touches the
// stream.
void TSFSAbstractFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw ESFSError(kAbstractReadError);
}

void TSFSAbstractFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw ESFSError(kAbstractWriteError);
}

// A count of 0 means the whole source: the source is rewound and its full size is copied.
// ReadBuffer and WriteBuffer throw on any short transfer, so a return here means all count bytes
// were copied.
int64_t TSFSAbstractFile::CopyFrom(TSFSAbstractFile& source, int64_t count) {
  if (count == 0) {
    source.Seek(soBeginning, 0);
    count = source.GetSize();
  }
  // The buffer is at least one byte, so data() is valid for an empty copy, and at most one chunk.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, kFileCopyChunk)));
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kFileCopyChunk, count - done));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return count;
}

// ---------------------------------------------------------------------------
// TSFSDiskFile

TSFSDiskFile::TSFSDiskFile(std::string fileName, bool readOnly, bool exclusive, bool ownerOnly)
    : TSFSAbstractFile(std::move(fileName), readOnly, exclusive), OwnerOnly(ownerOnly) {}

TSFSDiskFile::~TSFSDiskFile() {
  Close();
}

// Always closes any earlier handle first, so the call can reopen with other flags. It returns
// false and keeps the code in OpenError on any failure.
bool TSFSDiskFile::OpenFile(bool create, bool truncate) {
  Close();
  // An exclusive open shuts out every other open; writers shut out writers;
  // readers share with each other and with one writer (see the locking rule).
  const TOsLock lock = Exclusive ? TOsLock::Exclusive : TOsLock::Shared;
  // Create is dropped for a read-only open, and only a writable open asks to be the sole writer.
  OpenError = File.Open(FileName, {.Write = !ReadOnly,
                                   .Create = create && !ReadOnly,
                                   .OwnerOnly = OwnerOnly,
                                   .Lock = lock,
                                   .SoleWriter = !ReadOnly});
  // Truncated only once the lock is ours, so a refused open leaves the file alone.
  if (OpenError == 0 && truncate) OpenError = ReadOnly ? EBADF : File.Resize(0);
  // On a failed truncate the file is already open, so it is closed here and no half-opened handle
  // stays behind.
  if (OpenError != 0) {
    File.Close();
    return false;
  }
  Pos = 0;
  return true;
}

void TSFSDiskFile::Close() {
  File.Close();
}

// Does nothing on a closed or read-only file and throws EOSError when the sync fails.
void TSFSDiskFile::FlushBuffers() {
  if (!File.IsOpen() || ReadOnly) return;
  if (const int err = File.Sync()) RaiseOSError(err);
}

// Reopens with the current Exclusive and ReadOnly flags and puts the position back where it was.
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

// Moves the position to the new end, the same as TSFSMemoryFile::SetSize does.
void TSFSDiskFile::SetSize(int64_t newSize) {
  if (const int err = File.Resize(newSize)) RaiseOSError(err);
  Pos = newSize;
}

int64_t TSFSDiskFile::GetSize() {
  return File.Size();
}

int64_t TSFSDiskFile::Seek(uint16_t origin, int64_t offset) {
  // SeekTarget gets the size only through the callback, so it reads the size from the file just
  // when the origin needs it.
  Pos = SeekTarget(Pos, origin, offset, [&] { return GetSize(); });
  return Pos;
}

int32_t TSFSDiskFile::ReadAt(int64_t offset, void* buffer, int32_t count) {
  return File.ReadAt(offset, buffer, count);
}

int64_t TSFSDiskFile::ReadAtV(int64_t offset, const TIoSlice* slices, int count) {
  return File.ReadAtV(offset, slices, count);
}

int32_t TSFSDiskFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  // A read-only part refuses every write with -1 before the file is touched.
  if (ReadOnly) return -1;
  return File.WriteAt(offset, buffer, count);
}

int32_t TSFSDiskFile::Read(void* buffer, int32_t count) {
  const int32_t got = ReadAt(Pos, buffer, count);
  if (got > 0) Pos += got;
  return got;
}

int32_t TSFSDiskFile::Write(const void* buffer, int32_t count) {
  // A zero-count write truncates the file at the current position. It gives -1 when read-only or
  // when the resize fails.
  if (count == 0) {
    if (ReadOnly || File.Resize(Pos) != 0) return -1;
    return 0;
  }
  const int32_t put = WriteAt(Pos, buffer, count);
  if (put > 0) Pos += put;
  return put;
}

// ---------------------------------------------------------------------------
// TSFSMemoryFile

TSFSMemoryFile::TSFSMemoryFile(std::string fileName, bool readOnly, bool exclusive)
    : TSFSAbstractFile(std::move(fileName), readOnly, exclusive) {}

bool TSFSMemoryFile::Open(bool create) {
  // A memory part has no stored content to open, so only create is allowed and it starts an empty
  // buffer.
  if (!create) throw ESFSError(kMemoryOpenOnlyCreates);
  Data.emplace();
  Pos = 0;
  return true;
}

// Does not allocate; it only checks that the part is open and that newSize lies in
// 0..kMaxMemoryPartSize. The method name goes into each message.
void TSFSMemoryFile::Reserve(int64_t newSize, const char* method) {
  const std::string where = std::string("TSFSMemoryFile.") + method + " - ";
  if (!Data) throw ESFSError(where + "File is not open.");
  if (newSize < 0) throw ESFSError(where + "Size < 0.");
  // Refused, never wrapped: a 32-bit size cannot describe more.
  if (newSize > kMaxMemoryPartSize)
    throw ESFSError(where + "A memory part holds at most " + std::to_string(kMaxMemoryPartSize) +
                    " bytes: " + FileName);
}

// Reserve throws before the buffer is resized, so a refused size leaves Data as it was.
void TSFSMemoryFile::SetSize(int64_t newSize) {
  Reserve(newSize, "SetSize");
  Data->resize(static_cast<size_t>(newSize));
  Pos = newSize;
}

int64_t TSFSMemoryFile::GetSize() {
  // -1 marks a part that was never opened, as distinct from an open empty one.
  return Data ? static_cast<int64_t>(Data->size()) : -1;
}

int64_t TSFSMemoryFile::Seek(uint16_t origin, int64_t offset) {
  Pos = SeekTarget(Pos, origin, offset, [&] { return GetSize(); });
  return Pos;
}

int32_t TSFSMemoryFile::ReadAt(int64_t offset, void* buffer, int32_t count) {
  // -1 for a closed part or negative arguments, 0 at or past the end. Otherwise the count is
  // clamped to the bytes left: size 10, offset 8, count 5 reads 2.
  if (!Data || offset < 0 || count < 0) return -1;
  const auto size = static_cast<int64_t>(Data->size());
  if (offset >= size) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, size - offset));
  std::memcpy(buffer, Data->data() + offset, static_cast<size_t>(n));
  return n;
}

int32_t TSFSMemoryFile::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  if (!Data || offset < 0 || count < 0) return -1;
  const int64_t end = offset + count;
  // A write past the end grows the buffer to offset + count, after the same size check SetSize
  // uses.
  if (end > static_cast<int64_t>(Data->size())) {
    Reserve(end, "Write");
    Data->resize(static_cast<size_t>(end));
  }
  std::memcpy(Data->data() + offset, buffer, static_cast<size_t>(count));
  return count;
}

int32_t TSFSMemoryFile::Read(void* buffer, int32_t count) {
  const int32_t got = ReadAt(Pos, buffer, count);
  if (got > 0) Pos += got;
  return got;
}

int32_t TSFSMemoryFile::Write(const void* buffer, int32_t count) {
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
  // -1 asks for the volume's limit. When GetMaxFileSize knows none (0 or less),
  // kDefaultMaxPartSize is used.
  if (MaxPartSize == -1) {
    MaxPartSize = GetMaxFileSize(FileName);
    if (MaxPartSize <= 0) MaxPartSize = kDefaultMaxPartSize;
  }
  if (MaxPartSize < kMinPartSize)
    throw ESFSError("File part size is too small. Minimal part size is " +
                    std::to_string(kMinPartSize));
  // PartDataSize is the bytes each part holds after its header; all position mapping divides by
  // it.
  PartDataSize = MaxPartSize - kPartHeaderSize;
}

TSFSHugeFile::~TSFSHugeFile() {
  // With InMemory cleared, Close drops the parts as well, so memory parts do not outlive the
  // object. Exceptions cannot leave the destructor.
  InMemory = false;
  try {
    Close();
  } catch (...) {
  }
}

std::unique_ptr<TSFSAbstractFile> TSFSHugeFile::NewPart(const std::string& name) const {
  // New parts take the chain's mode and flags. OwnerOnly comes from part 0 when the chain was
  // opened.
  if (InMemory) return std::make_unique<TSFSMemoryFile>(name, ReadOnly, Exclusive);
  return std::make_unique<TSFSDiskFile>(name, ReadOnly, Exclusive, OwnerOnly);
}

std::unique_ptr<TSFSAbstractFile> TSFSHugeFile::OpenPart(const std::string& name) {
  // The disk file is opened read-only when its content will only be copied into memory.
  auto disk = std::make_unique<TSFSDiskFile>(name, InMemory || ReadOnly, Exclusive);
  if (!disk->Open(false)) {
    // Only a failure on part 0 is kept in OpenError. A later missing part shows up as a broken
    // chain instead.
    if (Parts.empty()) OpenError = disk->GetOpenError();
    return nullptr;
  }
  // Part 0's owner-only setting is kept, so parts made later get the same setting.
  if (Parts.empty()) OwnerOnly = disk->IsOwnerOnly();
  if (!InMemory) return disk;
  auto memory = std::make_unique<TSFSMemoryFile>(name, ReadOnly, Exclusive);
  if (!memory->Open(true)) return nullptr;
  memory->SetSize(disk->GetSize());  // refuses a part too large before copying any of it
  memory->Seek(soBeginning, 0);
  memory->CopyFrom(*disk, 0);
  memory->Seek(soBeginning, 0);
  return memory;
}

bool TSFSHugeFile::PartNameTaken(const std::string& name) const {
  // Memory parts have no file yet, so the chain's own names count as taken too.
  return OsNameTaken(name) || std::any_of(Parts.begin(), Parts.end(), [&](const auto& part) {
           return part->GetFileName() == name;
         });
}

// While the chain is open the known StubSize is used. Otherwise part 0 is opened read-only and
// scanned, and -1 means it could not be opened.
int64_t TSFSHugeFile::Part0StubSize() const {
  if (!Parts.empty()) return StubSize;
  TSFSDiskFile part0(FileName, true, false);
  if (!part0.Open(false)) return -1;
  return FindStubSize(part0);
}

// Shifts by the stub so that part 0 holds PartDataSize - StubSize logical bytes. Example:
// PartDataSize 1000, StubSize 100: logical 50 gives part 0, offset 50; logical 950 gives shifted
// 1050, part 1, offset 50.
TSFSHugeFile::PartPos TSFSHugeFile::GetFileNoAndOffset(int64_t logical) const {
  const int64_t shifted = logical + StubSize;
  const int64_t k = shifted / PartDataSize;
  return {k, shifted - k * PartDataSize - (k == 0 ? StubSize : 0)};
}

// Turns a mapped position into a file offset past the header, and past the stub too in part 0. In
// the example above, {0, 50} lands at kPartHeaderSize + 150.
int64_t TSFSHugeFile::PartFileOffset(const PartPos& pos) const {
  return kPartHeaderSize + pos.Offset + (pos.Part == 0 ? StubSize : 0);
}

// The bytes left in that part from the position: {0, 50} with PartDataSize 1000 and StubSize 100
// leaves 850.
int64_t TSFSHugeFile::PartRoom(const PartPos& pos) const {
  return PartDataSize - pos.Offset - (pos.Part == 0 ? StubSize : 0);
}

// The zeroed name field makes a fresh header mark the last part until a next name is set.
void TSFSHugeFile::InitPartHeader(uint8_t* header) const {
  std::memset(header, 0, kPartHeaderSize);
  std::memcpy(header, kPartSignature, kSignatureSize);
  PutLE(header + kPartMaxSizeAt, MaxPartSize);
}

// Part 0's header sits after the stub, and the header of every other part sits at offset 0.
void TSFSHugeFile::WritePartHeader(size_t index, const uint8_t* header) {
  const int64_t at = index == 0 ? StubSize : 0;
  if (Parts[index]->WriteAt(at, header, kPartHeaderSize) != kPartHeaderSize)
    throw ESFSError(kChainWriteError);
}

// Opens from part 0 (FileName) or creates a new chain. It returns false on failure and leaves
// Parts empty. ignoreBrokenChain accepts a chain that ends early, but never a corrupt one.
bool TSFSHugeFile::Open(bool create, bool ignoreBrokenChain) {
  if (Opened) throw ESFSError("TSFSHugeFile.InternalOpen - File is already open.");
  // A memory chain that Close kept is opened again with no disk access, provided no create is
  // asked for.
  if (InMemory && !Parts.empty() && !create) {
    // Memory parts kept by Close are the chain; the disk is not read again.
    Position = 0;
    Opened = true;
    return true;
  }
  // Parts left here mean the chain was not closed.
  if (!Parts.empty()) throw ESFSError("TSFSHugeFile.InternalOpen - File was not closed.");
  bool result;
  ChainCorrupt = false;
  OpenError = 0;
  MadeByCreate = false;
  if (create) {
    if (InMemory) {
      DeleteFile();
      StubSize = 0;
      result = AppendPartFile();
    } else {
      result = CreateOnDisk();
    }
    Size = 0;
  } else {
    bool complete;
    try {
      complete = OpenFilesChain(FileName);
    } catch (...) {
      Parts.clear();
      throw;
    }
    // A chain that is only broken at its end opens when ignoreBrokenChain is set and part 0 was
    // read. ChainCorrupt always refuses.
    result = !ChainCorrupt && (complete || (ignoreBrokenChain && !Parts.empty()));
    if (result) {
      // Bytes past MaxPartSize are out of the mapping's reach; counting them
      // would map positions to parts that do not exist.
      Size = -StubSize;
      // Each part adds its data bytes, capped at MaxPartSize, and the stub is taken off once
      // because it sits inside part 0's data area.
      for (auto& part : Parts) Size += std::min(part->GetSize(), MaxPartSize) - kPartHeaderSize;
    } else {
      Parts.clear();
    }
  }
  Position = 0;
  Opened = result;
  return result;
}

// A memory chain keeps its parts and Size, so a later Open(false) finds the same content.
void TSFSHugeFile::Close() {
  if (!InMemory) {
    Parts.clear();
    Size = 0;
  }
  Position = 0;
  Opened = false;
}

void TSFSHugeFile::CalculateStubSize(TSFSAbstractFile& part0) {
  StubSize = FindStubSize(part0);
}

// Follows next-part names from fileName within its folder and appends each part that checks out to
// Parts. It returns true only when it reaches a part with an empty name. A loop, a bad max size or
// an unsafe name sets ChainCorrupt; a missing, short or unreadable part only ends the chain early.
bool TSFSHugeFile::OpenFilesChain(const std::string& fileName) {
  const std::string folder = FolderOf(fileName);
  std::string name = NameOf(fileName);
  std::set<std::string> seen;
  uint8_t header[kPartHeaderSize];
  for (;;) {
    // The seen set starts with part 0's name, so any repeat, part 0 included, is caught.
    if (!seen.insert(name).second) {
      ChainCorrupt = true;  // a chain that names a part twice would loop
      return false;
    }
    auto part = OpenPart(folder + name);
    if (!part) return false;
    const size_t index = Parts.size();
    // The stub is found before any header of part 0 is read, since that header sits at the stub
    // offset.
    if (index == 0) CalculateStubSize(*part);
    const int64_t at = index == 0 ? StubSize : 0;
    const int64_t fileSize = part->GetSize();
    // A part needs a signed header that lies fully inside its file.
    if (part->ReadAt(at, header, kPartHeaderSize) != kPartHeaderSize || !HasPartSignature(header) ||
        fileSize - at < kPartHeaderSize)
      return false;
    if (index == 0) {
      // Checked before any arithmetic: the stored value may be anything.
      // Mapping divides by the data size and part 0 must hold at least one byte.
      const int64_t stored = GetLE<int64_t>(header + kPartMaxSizeAt);
      // Example: StubSize 500 with stored 600 leaves room for 600 - kPartHeaderSize data bytes. If
      // the stub is not smaller than that, part 0 has no data and the chain is refused.
      if (stored < kMinPartSize || StubSize >= stored - kPartHeaderSize) {
        ChainCorrupt = true;
        return false;
      }
      MaxPartSize = stored;
      PartDataSize = stored - kPartHeaderSize;
    }
    Parts.push_back(std::move(part));
    // The mapping is set from part 0's stored size before any later part is checked against it.
    if (IsLastPart(header)) return true;
    if (!IsPlainPartName(header + kPartNameAt, kPartNameSize, name)) {
      ChainCorrupt = true;  // never follow a name out of the container's folder
      return false;
    }
    // Only a full part may name a next one; a shorter middle part ends the chain here as broken,
    // not corrupt.
    if (fileSize < MaxPartSize) return false;
  }
}

// Adds one empty part at the end of the chain and links it from the part before. The first part
// uses FileName itself. A later part uses FileName with a number appended, starting at the part
// count and going up past any taken name: with one part, "a.sfs" first tries "a.sfs1", then
// "a.sfs2". It returns false when the new part cannot be opened.
bool TSFSHugeFile::AppendPartFile() {
  std::string name;
  if (Parts.empty()) {
    name = FileName;
  } else {
    size_t n = Parts.size();
    do {
      name = FileName + std::to_string(n++);
    } while (PartNameTaken(name));
  }
  Parts.push_back(NewPart(name));
  TSFSAbstractFile& part = *Parts.back();
  if (!part.Open(true)) return false;
  // A new directory entry exists, so FlushBuffers must sync the folder.
  if (!InMemory) NamesUnsynced = true;
  // Write order 2 (SingleFileSystem.h): the new part's header before the
  // previous part names it.
  uint8_t header[kPartHeaderSize];
  // The new part's header carries an empty name, which makes it the last part.
  InitPartHeader(header);
  WritePartHeader(Parts.size() - 1, header);
  if (Parts.size() > 1) {
    InitPartHeader(header);
    // The previous header is built fresh with the max size and the new name, so a write cut short
    // leaves either the old end or the new link.
    SetNextPartName(header, NameOf(name));
    WritePartHeader(Parts.size() - 2, header);
  }
  return true;
}

// Write order 2 (SingleFileSystem.h): the part goes before the previous part
// stops naming it; a cut between leaves a chain broken at its end, which opens.
void TSFSHugeFile::DeleteLastPartFile() {
  // Part 0 is never deleted here.
  if (Parts.size() <= 1) throw ESFSError("TSFSHugeFile.DeleteLastPartFile - No parts to delete.");
  const std::string name = Parts.back()->GetFileName();
  Parts.pop_back();
  if (!InMemory) {
    OsDeleteFile(name);
    NamesUnsynced = true;
  }
  uint8_t header[kPartHeaderSize];
  InitPartHeader(header);
  // The part that is now last gets a header with an empty name and so ends the chain.
  WritePartHeader(Parts.size() - 1, header);
}

void TSFSHugeFile::SetSize(int64_t newSize) {
  if (Parts.empty()) throw ESFSError("TSFSHugeFile.SetSize - File is not open.");
  if (newSize < 0) throw ESFSError("TSFSHugeFile.SetSize - Size < 0.");
  // Growing fills each earlier part to MaxPartSize and appends parts until the target part exists.
  // Shrinking deletes parts from the end and then cuts the target part. A size that lands exactly
  // on a part boundary maps to offset 0 of the next part, which then holds only its header.
  if (newSize != Size) {
    const PartPos pos = GetFileNoAndOffset(newSize);
    if (newSize > Size) {
      const size_t oldParts = Parts.size();
      const PartPos oldEnd = GetFileNoAndOffset(Size);
      try {
        // Each full part is sized to MaxPartSize before the next one is linked, so no middle part
        // is short and a reopen finds the chain complete.
        while (static_cast<int64_t>(Parts.size()) - 1 < pos.Part) {
          Parts.back()->SetSize(MaxPartSize);
          AppendPartFile();
        }
        // The target part's file ends just after the new last data byte.
        Parts[pos.Part]->SetSize(PartFileOffset(pos));
      } catch (...) {
        // A growth that fails half-way (a full disk) leaves the chain as it was.
        try {
          while (Parts.size() > oldParts) DeleteLastPartFile();
          // Best-effort rollback: added parts go and the old end part gets back its old file size.
          // A failure there is dropped so that the first exception is what reaches the caller.
          if (oldEnd.Part < static_cast<int64_t>(Parts.size()))
            Parts[oldEnd.Part]->SetSize(PartFileOffset(oldEnd));
        } catch (...) {
        }
        throw;
      }
    } else {
      while (static_cast<int64_t>(Parts.size()) - 1 > pos.Part) DeleteLastPartFile();
      // For part 0 the file offset also counts the stub, so the stub bytes are kept.
      Parts[pos.Part]->SetSize(PartFileOffset(pos));
    }
  }
  Size = newSize;
  Position = newSize;
}

// A negative offset from the beginning throws; the end origin uses the logical Size.
int64_t TSFSHugeFile::Seek(uint16_t origin, int64_t offset) {
  if (origin == soBeginning && offset < 0)
    throw ESFSError("TSFSHugeFile.Seek - Offset < 0 from file beginning.");
  Position = SeekTarget(Position, origin, offset, [&] { return Size; });
  // A relative seek before the start pins to 0 rather than leaving a negative position.
  if (Position < 0) Position = 0;
  return Position;
}

// Reads part by part from Position and moves Position by the bytes read. It returns fewer than
// count at the end of the parts or on a short part read. A position past Size throws.
int32_t TSFSHugeFile::Read(void* buffer, int32_t count) {
  if (Position > Size) throw ESFSError("TSFSHugeFile.Read - Stream read error.");
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const PartPos pos = GetFileNoAndOffset(Position);
    // A position mapped past the last part has nothing to read, and the bytes done so far are
    // returned.
    if (pos.Part >= static_cast<int64_t>(Parts.size())) break;
    // A read is kept within one part's data area; a read across a boundary continues in the next
    // loop pass.
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count - done, PartRoom(pos)));
    const int32_t got = Parts[pos.Part]->ReadAt(PartFileOffset(pos), p + done, want);
    if (got <= 0) break;
    done += got;
    Position += got;
    if (got < want) break;
  }
  return done;
}

// Writes part by part from Position and appends parts as the write moves past the last one. Size
// grows with Position. A zero or negative count writes nothing and returns 0.
int32_t TSFSHugeFile::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (Parts.empty()) return -1;
  // A write past the end first grows the chain to Position, since SetSize fills every part before
  // the target, then puts Position back.
  if (Position > Size) {
    const int64_t pos = Position;
    SetSize(pos);
    Position = pos;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const PartPos pos = GetFileNoAndOffset(Position);
    // The first byte past the last part starts a new part that AppendPartFile links in.
    if (pos.Part >= static_cast<int64_t>(Parts.size()) && !AppendPartFile()) return done - 1;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count - done, PartRoom(pos)));
    const int32_t put = Parts[pos.Part]->WriteAt(PartFileOffset(pos), p + done, want);
    if (put < 0) return done - 1;
    done += put;
    Position += put;
    // Size follows the highest position written, so later reads and mapping see the new bytes.
    if (Position > Size) Size = Position;
    if (put < want) break;
  }
  return done;
}

// Reads into the slices from the given offset and leaves Position as it was. -1 for an offset
// outside 0..Size.
int64_t TSFSHugeFile::ReadV(int64_t offset, const TIoSlice* slices, int count) {
  int64_t want = 0;
  for (int i = 0; i < count; ++i) want += static_cast<int64_t>(slices[i].Length);
  if (offset < 0 || offset > Size) return -1;
  const PartPos pos = GetFileNoAndOffset(offset);
  // When the whole request fits in one part, a single vectored read goes straight to that part.
  if (pos.Part < static_cast<int64_t>(Parts.size()) && PartRoom(pos) >= want)
    return Parts[pos.Part]->ReadAtV(PartFileOffset(pos), slices, count);
  // Across a part boundary: one buffer at a time through the chain.
  const int64_t saved = Position;
  // The slow path borrows Position for Read and restores it afterward.
  Position = offset;
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<int32_t>(slices[i].Length);
    const int32_t got = Read(slices[i].Base, n);
    if (got > 0) done += got;
    if (got < n) break;
  }
  Position = saved;
  return done;
}

void TSFSHugeFile::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw ESFSError(kChainReadError);
}

void TSFSHugeFile::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw ESFSError(kChainWriteError);
}

// Parts are synced first and then the folder, so the new names reach the disk with their data.
void TSFSHugeFile::FlushBuffers() {
  for (auto& part : Parts) part->FlushBuffers();
  // Content synced into a part is lost at a cut while the part's name is not
  // on the disk too.
  if (NamesUnsynced && !InMemory) {
    const std::string folder = FolderOf(FileName);
    if (const int err = OsSyncFolder(folder.empty() ? "." : folder)) RaiseOSError(err);
    NamesUnsynced = false;
  }
}

// A memory chain is just dropped. A disk chain is deleted from part 0 along its next names, and
// false means something was not deleted.
bool TSFSHugeFile::DeleteFile() {
  if (InMemory) {
    Parts.clear();
    Size = 0;
    return true;
  }
  // A chain that another open holds is left alone; an open chain of this
  // object is its own to delete.
  TOsFile lock;
  // The lock lives until the function returns, so a closed chain stays locked while its parts are
  // deleted. A refused lock means another open holds it.
  if (Parts.empty() && lock.Open(FileName, {.Lock = TOsLock::Exclusive}) != 0) return false;
  return DeleteChainFrom(FileName, StubSize, true);
}

// Deletes path and the parts it names.  Only the first file is deleted
// whatever it holds: a later one must carry the part signature, since a name
// read from a damaged or foreign file must not cost the user a file.
bool TSFSHugeFile::DeleteChainFrom(std::string path, int64_t headerAt, bool first) {
  // Later parts are looked up in the folder of the first path.
  const std::string folder = FolderOf(path);
  // The seen set starts with part 0's name, so a chain whose names loop back to part 0 stops
  // instead of deleting it again.
  std::set<std::string> seen{NameOf(FileName)};
  uint8_t header[kPartHeaderSize];
  for (;; first = false, headerAt = 0) {
    bool ours;
    {
      TRawPart file(path, false);
      if (!file.IsOpen()) return false;
      ours = file.ReadHeader(headerAt, header);
    }
    // A later file without a signature is left in place and the deletion counts as done.
    if (!first && !ours) return true;
    if (OsDeleteFile(path) != 0) return false;
    std::string next;
    // A file that failed the signature check, or a bad next name, ends the walk right after this
    // file is deleted.
    if (!ours || !IsPlainPartName(header + kPartNameAt, kPartNameSize, next)) return true;
    if (!seen.insert(next).second) return true;
    path = folder + next;
  }
}

// Write order 1 (SingleFileSystem.h): part 0 is opened and locked before
// anything of an old chain goes, so a chain another open holds stays whole.
// Part 0 keeps its file, emptied; the old chain's later parts are deleted.
bool TSFSHugeFile::CreateOnDisk() {
  // Opens or makes part 0, deletes any later parts of an old chain found in it, then empties part
  // 0 and writes a fresh header, which makes it a one-part chain with no stub. It returns false
  // with OpenError set when the open or the emptying fails.
  if (ReadOnly) {
    OpenError = EBADF;  // a create writes; refused before anything is deleted
    return false;
  }
  // A link in the container's place is replaced, never written through.
  if (OsIsLink(FileName)) OsDeleteFile(FileName);
  // OpenFile is called without truncate, so the old header can still be read below.
  auto part0 = std::make_unique<TSFSDiskFile>(FileName, ReadOnly, Exclusive, OwnerOnly);
  if (!part0->OpenFile(true, false)) {
    OpenError = part0->GetOpenError();
    return false;
  }
  uint8_t header[kPartHeaderSize];
  std::string next;
  // The old header is read at the current StubSize. A next name equal to part 0's own name is not
  // followed.
  if (part0->ReadAt(StubSize, header, kPartHeaderSize) == kPartHeaderSize &&
      HasPartSignature(header) && IsPlainPartName(header + kPartNameAt, kPartNameSize, next) &&
      next != NameOf(FileName))
    DeleteChainFrom(FolderOf(FileName) + next, 0, false);
  // The new chain has no stub, so its header goes at offset 0.
  StubSize = 0;
  try {
    part0->SetSize(0);
  } catch (const EOSError& e) {
    OpenError = e.Code;
    return false;
  }
  // Made is true when this open created part 0's file rather than opening an existing one.
  MadeByCreate = part0->Made();
  // Made, or emptied with the old chain's parts deleted.
  NamesUnsynced = true;
  Parts.push_back(std::move(part0));
  InitPartHeader(header);
  WritePartHeader(0, header);
  return true;
}

// Switches every part between memory and disk by copying all its bytes, and keeps the names. Any
// failure throws before Parts is replaced.
void TSFSHugeFile::SetInMemory(bool value) {
  if (value == InMemory) return;
  // The new parts are all made before any old one goes, so a failure leaves
  // the chain whole in its old mode.
  std::vector<std::unique_ptr<TSFSAbstractFile>> moved;
  moved.reserve(Parts.size());
  for (auto& old : Parts) {
    const std::string& name = old->GetFileName();
    std::unique_ptr<TSFSAbstractFile> part;
    if (value)
      part = std::make_unique<TSFSMemoryFile>(name, ReadOnly, Exclusive);
    else
      part = std::make_unique<TSFSDiskFile>(name, ReadOnly, Exclusive, OwnerOnly);
    if (!part->Open(true)) throw ESFSError("TSFSHugeFile.SetInMemory - Cannot create " + name);
    // Memory parts are sized first, so a part too large is refused by Reserve before its bytes are
    // copied.
    if (value) part->SetSize(old->GetSize());  // refuses a part too large before copying it
    part->Seek(soBeginning, 0);
    part->CopyFrom(*old, 0);
    moved.push_back(std::move(part));
  }
  // The old parts go only after every copy has succeeded.
  Parts = std::move(moved);
  InMemory = value;
  if (!InMemory) NamesUnsynced = true;
  // A closed chain keeps no disk parts.
  if (!InMemory && !Opened) {
    Parts.clear();
    Size = 0;
  }
}

// Renames a memory chain by building new names from the new base, checking them, rewriting each
// next name in the headers and then setting each part's name. It returns false on a name that is
// unsafe or used twice, or on a header that cannot be read. No disk file is touched.
bool TSFSHugeFile::RenameMemoryParts(const std::string& newBase) {
  if (Parts.empty()) throw ESFSError(kNoMemoryFiles);
  const std::string folder = FolderOf(FileName);
  const std::string oldBase = NameOf(FileName);
  // Part 0 takes the new base. Each later part has the old base replaced in its name, for example
  // "old.sfs2" becomes "new.sfs2".
  std::vector<std::string> names{folder + newBase};
  std::set<std::string> distinct{newBase};
  for (size_t i = 1; i < Parts.size(); ++i) {
    // The old base is matched without regard to ASCII case, so a differently cased name still gets
    // renamed.
    const std::string next = ReplaceIgnoringCase(NameOf(Parts[i]->GetFileName()), oldBase, newBase);
    if (!IsPlainName(next) || !distinct.insert(next).second) return false;
    names.push_back(folder + next);
  }
  // The headers name the parts as well, so that the chain stays whole when it
  // goes back to disk.
  uint8_t header[kPartHeaderSize];
  // The last part is skipped, since its header names no next part.
  for (size_t i = 0; i + 1 < Parts.size(); ++i) {
    const int64_t at = i == 0 ? StubSize : 0;
    if (Parts[i]->ReadAt(at, header, kPartHeaderSize) != kPartHeaderSize) return false;
    SetNextPartName(header, NameOf(names[i + 1]));
    WritePartHeader(i, header);
  }
  for (size_t i = 0; i < Parts.size(); ++i) Parts[i]->SetFileName(names[i]);
  FileName = names[0];
  return true;
}

// Renames a disk chain in its own folder. Part 0 is moved to the new base, then the walk follows
// each next name. Where a name contains the old base it is moved to the renamed file and the
// previous header is rewritten to name it. It returns true at the last part and false at the first
// step that fails.
bool TSFSHugeFile::RenameFile(const std::string& newName) {
  const std::string newBase = NameOf(newName);
  if (!IsPlainName(newBase)) return false;
  if (InMemory) return RenameMemoryParts(newBase);
  const std::string folder = FolderOf(FileName);
  const std::string oldBase = NameOf(FileName);
  std::string path = folder + newBase;
  if (path == FileName) return true;
  // The header offset is part 0's stub size while on part 0; it is 0 for every later part.
  int64_t at = Part0StubSize();
  uint8_t header[kPartHeaderSize];
  {
    // Only a chain is renamed: a file without a part header stays where it is.
    TRawPart part0(FileName, false);
    if (at < 0 || !part0.IsOpen() || !part0.ReadHeader(at, header)) return false;
  }
  // The move refuses to replace an existing file, so no other file is lost.
  if (!OsMoveNoReplace(FileName, path)) return false;
  NamesUnsynced = true;
  FileName = path;
  if (!Parts.empty()) Parts[0]->SetFileName(path);
  std::set<std::string> visited{newBase};
  // At each step the open file is the part already renamed, and its header is rewritten to point
  // to the next part's new name.
  for (size_t index = 0;; ++index, at = 0) {
    TRawPart file(path, true);
    if (!file.IsOpen() || !file.ReadHeader(at, header)) return false;
    if (IsLastPart(header)) return true;
    std::string next;
    if (!IsPlainPartName(header + kPartNameAt, kPartNameSize, next)) return false;
    // A next name without the old base keeps its name and its header stays as it is.
    const std::string renamed = ReplaceIgnoringCase(next, oldBase, newBase);
    // A chain that names a part twice would never end.
    if (!IsPlainName(renamed) || !visited.insert(renamed).second) return false;
    if (renamed != next) {
      if (!OsMoveNoReplace(folder + next, folder + renamed)) return false;
      SetNextPartName(header, renamed);
      if (!file.WriteHeader(at, header)) {
        // When the header cannot be written, the part is moved back, so the stored name still
        // points to a file.
        OsMoveNoReplace(folder + renamed, folder + next);
        return false;
      }
    }
    if (index + 1 < Parts.size()) Parts[index + 1]->SetFileName(folder + renamed);
    path = folder + renamed;
  }
}

// Copies the chain to newName and gives the copied parts names built from the new base. A memory
// chain of exactly one part is copied through a new disk chain. A disk chain is planned in full,
// checked and then copied file by file. It returns false on any failure.
bool TSFSHugeFile::CopyFile(const std::string& newName) {
  if (InMemory) {
    if (Parts.size() != 1) throw ESFSError(kCannotCopyMemory);
    // The copy is a new disk chain that asks for the volume's part size.
    TSFSHugeFile copy(newName, false, true, false, -1);
    if (!copy.Open(true, false)) return false;
    copy.CopyFrom(*this, 0);  // restores this chain's position
    return true;
  }
  const std::string newBase = NameOf(newName);
  if (!IsPlainName(newBase)) return false;
  const std::string srcFolder = FolderOf(FileName);
  const std::string dstFolder = FolderOf(newName);
  const std::string oldBase = NameOf(FileName);

  // The whole source chain is walked first, so that no copy is made over one
  // of its own parts and no unsafe name is followed.
  struct TStep {
    std::string Source;
    std::string Dest;
    std::string NewNext;  // empty for the last part
    int64_t HeaderAt;
  };
  // Each step pairs a source part with its destination path, the renamed next name for the copy's
  // header and the header offset, which is the stub size for part 0.
  std::vector<TStep> steps;
  std::vector<TOsFileId> sources;
  std::set<std::string> visited{oldBase};
  std::set<std::string> dests{newBase};
  std::string path = FileName;
  std::string dest = dstFolder + newBase;
  int64_t at = Part0StubSize();
  if (at < 0) return false;
  uint8_t header[kPartHeaderSize];
  for (;; at = 0) {
    TRawPart file(path, false);
    if (!file.IsOpen() || !file.ReadHeader(at, header)) return false;
    // A file identity is kept for each source, so a destination that reaches a source through
    // another path is caught.
    const auto id = file.Get().Id();
    if (!id) return false;
    sources.push_back(*id);
    steps.push_back({path, dest, {}, at});
    if (IsLastPart(header)) break;
    std::string next;
    if (!IsPlainPartName(header + kPartNameAt, kPartNameSize, next) || !visited.insert(next).second)
      return false;
    const std::string renamed = ReplaceIgnoringCase(next, oldBase, newBase);
    if (!IsPlainName(renamed) || !dests.insert(renamed).second) return false;
    steps.back().NewNext = renamed;
    path = srcFolder + next;
    dest = dstFolder + renamed;
  }
  // Compares file identities rather than paths.
  const auto isSource = [&](const TOsFileId& id) {
    return std::find(sources.begin(), sources.end(), id) != sources.end();
  };
  // Every destination is checked before the first copy, so none is written over a source part.
  for (const TStep& step : steps) {
    const auto id = OsFileIdOf(step.Dest);
    if (id && isSource(*id)) return false;
  }

  // Each destination is opened with create, and its identity is checked again after opening,
  // before its content is copied.
  for (const TStep& step : steps) {
    TRawPart from(step.Source, false);
    TRawPart to(step.Dest, true, true);
    if (!from.IsOpen() || !to.IsOpen()) return false;
    const auto id = to.Get().Id();
    if (!id || isSource(*id) || !OsCopyContent(from.Get(), to.Get())) return false;
    if (step.NewNext.empty()) continue;
    if (!to.ReadHeader(step.HeaderAt, header)) return false;
    SetNextPartName(header, step.NewNext);
    // The copied header still names the source's next part, so it is rewritten to the renamed one
    // and the copy synced.
    if (!to.WriteHeader(step.HeaderAt, header) || to.Get().Sync() != 0) return false;
  }
  return true;
}

// Replaces this chain's content with count bytes of the source, from the source's current
// position, or all of it when count is 0. Both positions are put back afterward, and the count
// copied is returned.
int64_t TSFSHugeFile::CopyFrom(TSFSHugeFile& source, int64_t count) {
  // Copying a chain onto itself is refused: SetSize(0) would empty the source before it is read.
  if (&source == this)
    throw ESFSError("TSFSHugeFile.CopyFrom - Source and destination are the same file.");
  if (count < 0) throw ESFSError("TSFSHugeFile.CopyFrom - Count < 0.");
  const int64_t ownPosition = Position;
  const int64_t sourcePosition = source.Position;
  if (count == 0) {
    source.Seek(soBeginning, 0);
    count = source.GetSize();
  }
  // The destination is emptied first, so it ends up exactly count bytes long.
  SetSize(0);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, kChainCopyChunk)));
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChainCopyChunk, count - done));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  Seek(soBeginning, ownPosition);
  source.Seek(soBeginning, sourcePosition);
  return count;
}

// Writes a fresh header with the max part size and no next name, then every logical byte, which
// gives an image that LoadFromStream takes. The stub is left out. Both positions are restored.
void TSFSHugeFile::SaveToStream(TStream& stream) {
  const int64_t ownPosition = Position;
  const int64_t streamPosition = stream.GetPosition();
  uint8_t header[kPartHeaderSize];
  // The header is rebuilt here rather than copied from part 0.
  InitPartHeader(header);
  stream.WriteBuffer(header, kPartHeaderSize);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(Size, 1, kChainCopyChunk)));
  Seek(soBeginning, 0);
  for (int64_t done = 0; done < Size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChainCopyChunk, Size - done));
    ReadBuffer(buffer.data(), n);
    stream.WriteBuffer(buffer.data(), n);
    done += n;
  }
  Seek(soBeginning, ownPosition);
  stream.SetPosition(streamPosition);
}

// Replaces the chain's content with a stream made by SaveToStream. The image is read from the
// stream's start whatever its position, and the position is restored afterward.
void TSFSHugeFile::LoadFromStream(TStream& stream) {
  const int64_t ownPosition = Position;
  const int64_t streamPosition = stream.GetPosition();
  uint8_t header[kPartHeaderSize];
  stream.SetPosition(0);
  // Checked before anything changes, so a foreign stream leaves the chain as it was.
  if (stream.Read(header, kPartHeaderSize) != kPartHeaderSize || !HasPartSignature(header)) {
    stream.SetPosition(streamPosition);
    throw ESFSError(kNotAnImage);
  }
  // Everything after the header is content. Only the signature is checked; the stored max part
  // size is not used.
  const int64_t count = stream.GetSize() - kPartHeaderSize;
  SetSize(0);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, kChainCopyChunk)));
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChainCopyChunk, count - done));
    stream.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  // The old position is restored even when it now lies past the new Size; Seek allows that.
  Seek(soBeginning, ownPosition);
  stream.SetPosition(streamPosition);
}

// ---------------------------------------------------------------------------

int64_t GetMaxFileSize(const std::string&) {
  // The limits the format knows are for Windows volumes; every Linux file
  // system takes the row for "any other file system", which means no limit
  // known (the chain then uses 2147483647).
  return 0;
}

}  // namespace qv
