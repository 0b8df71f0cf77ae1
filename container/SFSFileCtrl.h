#pragma once
// Random-access files and the part chain that carries one container image.
//
// A container image is one logical byte file stored as a chain of part files.
// Every part starts with a 280-byte part header (little-endian):
//
//   offset size field
//        0    8 Signature     kPartSignature, "AAMVHFSS"
//        8    8 MaxPartSize   int64: full size a part file may reach, header included
//       16  261 NextPartName  file name (no folder) of the next part, NUL-terminated;
//                             all zero in the last part
//      277    3 padding       zero
//
// Part 0 is the file the chain is named after and may be preceded by a stub
// (bytes that do not belong to the container): the stub ends at the first
// part header that is followed by kContainerSignature, "AASFSSGN", the
// signature of the container header (SFSPageFile.h).  Part i lies in part 0's
// folder under the name part i-1 gives.  A full part file is exactly
// MaxPartSize long, so each part carries PartDataSize = MaxPartSize - 280 data
// bytes (part 0 carries StubSize fewer).
//
// In memory mode every part is a TSFSMemoryFile that carries the disk name of
// its part; the layout and the mapping stay the same, so a chain moves between
// disk and memory part by part.
//
// Locks: a disk part opened for writing, or opened exclusive, holds an
// exclusive lock; any other disk part a shared one.  So a writable container
// shuts every other opener out, and readers share only with readers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SFSOsPosix.h"

namespace qv {

class TStream;

inline constexpr char kPartSignature[] = "AAMVHFSS";
inline constexpr char kContainerSignature[] = "AASFSSGN";
inline constexpr int kSignatureSize = 8;
inline constexpr int kPartHeaderSize = 280;
inline constexpr int kPartMaxSizeAt = 8;
inline constexpr int kPartNameAt = 16;
inline constexpr int kPartNameSize = 261;
inline constexpr int64_t kMinPartSize = 380;
inline constexpr int64_t kDefaultMaxPartSize = 2147483647;
// Memory parts keep 32-bit sizes and positions.
inline constexpr int64_t kMaxMemoryPartSize = 2147483647;

// Seek origins.
inline constexpr uint16_t soBeginning = 0;
inline constexpr uint16_t soCurrent = 1;
inline constexpr uint16_t soEnd = 2;

// Seeks add as the original's unchecked 64-bit arithmetic did: a sum past
// the range wraps instead of being undefined.
inline int64_t WrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The position a seek moves to: from the start, from pos, or from the end
// (size() is asked only then); any other origin leaves pos.
template <class SizeFn>
int64_t SeekTarget(int64_t pos, uint16_t origin, int64_t offset, SizeFn size) {
  switch (origin) {
    case soBeginning:
      return offset;
    case soCurrent:
      return WrappingAdd(pos, offset);
    case soEnd:
      return WrappingAdd(size(), offset);
    default:
      return pos;
  }
}

// A random-access file: the common face of disk and memory parts.
class TSFSAbstractFile {
 public:
  TSFSAbstractFile(std::string fileName, bool readOnly, bool exclusive);
  virtual ~TSFSAbstractFile() = default;
  TSFSAbstractFile(const TSFSAbstractFile&) = delete;
  TSFSAbstractFile& operator=(const TSFSAbstractFile&) = delete;

  virtual void SetExclusive(bool value) { Exclusive = value; }
  virtual void SetPosition(int64_t value) { Seek(soBeginning, value); }
  virtual int64_t GetPosition() { return Seek(soCurrent, 0); }
  virtual void SetReadOnly(bool value) { ReadOnly = value; }
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t GetSize();
  virtual void Close() = 0;
  virtual void FlushBuffers() = 0;
  // Starts writing what was written to the disk, without waiting for it.
  virtual void StartWriteBack() {}
  virtual bool Open(bool create) = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int64_t Seek(uint16_t origin, int64_t offset) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;

  // Positioned transfers that leave the file position alone; the chain uses
  // them so that one transfer costs one system call.
  virtual int32_t ReadAt(int64_t offset, void* buffer, int32_t count) = 0;
  virtual int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) = 0;
  // Reads into several buffers in turn; a disk part does it in one call.
  virtual int64_t ReadAtV(int64_t offset, const TIoSlice* slices, int count);

  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source's position to this file's position; 0
  // copies the whole source from its start.  Returns the count.
  int64_t CopyFrom(TSFSAbstractFile& source, int64_t count);

  const std::string& GetFileName() const { return FileName; }
  // Only the name changes: the caller has moved the file itself.
  void SetFileName(std::string value) { FileName = std::move(value); }
  bool GetExclusive() const { return Exclusive; }
  bool GetReadOnly() const { return ReadOnly; }

 protected:
  std::string FileName;
  bool Exclusive;
  bool ReadOnly;
};

// A part on disk, locked while open (see Locks above).
class TSFSDiskFile : public TSFSAbstractFile {
 public:
  // ownerOnly: a file this part makes is readable and writable by its owner alone.
  TSFSDiskFile(std::string fileName, bool readOnly, bool exclusive, bool ownerOnly = false);
  ~TSFSDiskFile() override;

  void SetExclusive(bool value) override;
  void SetReadOnly(bool value) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override;
  void Close() override;
  void FlushBuffers() override;
  void StartWriteBack() override { File.StartWriteBack(); }
  // Create makes a missing file and empties an existing one.
  bool Open(bool create) override { return OpenFile(create, create); }
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(uint16_t origin, int64_t offset) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;
  int64_t ReadAtV(int64_t offset, const TIoSlice* slices, int count) override;

  // Opens and locks; create makes a missing file, truncate empties it once locked.
  bool OpenFile(bool create, bool truncate);
  bool IsOpen() const { return File.IsOpen(); }
  // The system's code for the last Open that failed (EWOULDBLOCK: locked by another open).
  int GetOpenError() const { return OpenError; }
  bool Made() const { return File.Made(); }
  bool IsOwnerOnly() const { return File.IsOwnerOnly(); }

 private:
  void Reopen();

  TOsFile File;
  bool OwnerOnly;
  int OpenError = 0;
  int64_t Pos = 0;
};

// A part held in memory.  Open(true) makes it empty; it cannot be opened from
// anything, the chain fills it.  Growth past kMaxMemoryPartSize raises.
class TSFSMemoryFile : public TSFSAbstractFile {
 public:
  TSFSMemoryFile(std::string fileName, bool readOnly, bool exclusive);

  void SetSize(int64_t newSize) override;
  int64_t GetSize() override;
  void Close() override { Data.reset(); }
  void FlushBuffers() override {}
  bool Open(bool create) override;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(uint16_t origin, int64_t offset) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) override;
  int32_t WriteAt(int64_t offset, const void* buffer, int32_t count) override;

  bool IsOpen() const { return Data.has_value(); }

 private:
  void Reserve(int64_t newSize, const char* method);

  std::optional<std::vector<uint8_t>> Data;
  int64_t Pos = 0;
};

// The logical container image over a chain of parts.
class TSFSHugeFile {
 public:
  TSFSHugeFile(std::string fileName, bool readOnly, bool exclusive, bool inMemory,
               int64_t maxPartSize);
  ~TSFSHugeFile();
  TSFSHugeFile(const TSFSHugeFile&) = delete;
  TSFSHugeFile& operator=(const TSFSHugeFile&) = delete;

  bool Open(bool create, bool ignoreBrokenChain);
  void Close();

  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  // Reads from a logical offset into several buffers in turn, without moving
  // the position; the bytes got, fewer at the end of the chain.
  int64_t ReadV(int64_t offset, const TIoSlice* slices, int count);
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  int64_t Seek(uint16_t origin, int64_t offset);
  int64_t GetPosition() { return Seek(soCurrent, 0); }
  void SetPosition(int64_t value) { Seek(soBeginning, value); }
  int64_t GetSize() const { return Size; }
  void SetSize(int64_t newSize);
  // Syncs the parts, then their folder when a part was made, deleted or
  // renamed since.
  void FlushBuffers();
  void StartWriteBack() {
    for (auto& part : Parts) part->StartWriteBack();
  }

  void SetExclusive(bool value) { Exclusive = value; }
  void SetReadOnly(bool value) { ReadOnly = value; }
  // Disk parts made from now on are readable and writable by their owner
  // alone; an opened chain takes this from part 0.
  void SetOwnerOnly(bool value) { OwnerOnly = value; }
  // Deletes the chain on disk; one that another open holds stays.
  bool DeleteFile();

  // Moves every part between disk and memory.  Raises and keeps the old mode
  // when a part cannot be made.
  void SetInMemory(bool value);
  // Renames the chain within part 0's folder; never replaces an existing file.
  bool RenameFile(const std::string& newName);
  // Copies the chain to newName's folder under newName's base name.
  bool CopyFile(const std::string& newName);
  // Replaces this chain's content with count bytes from source's position
  // (0: all of source).  Returns the bytes copied.
  int64_t CopyFrom(TSFSHugeFile& source, int64_t count);
  // A one-part image: a part header without a next name, then the content.
  void SaveToStream(TStream& stream);
  void LoadFromStream(TStream& stream);

  const std::string& GetFileName() const { return FileName; }
  bool GetExclusive() const { return Exclusive; }
  bool GetReadOnly() const { return ReadOnly; }
  bool GetInMemory() const { return InMemory; }
  bool IsOpened() const { return Opened; }
  bool GetOwnerOnly() const { return OwnerOnly; }
  // Why the last Open failed at part 0: the system's code, or 0 when part 0
  // opened but does not hold a chain.
  int GetOpenError() const { return OpenError; }
  // Whether the last create made part 0 rather than replacing a file.
  bool MadePart0() const { return MadeByCreate; }
  int64_t GetMaxPartSize() const { return MaxPartSize; }
  int64_t GetPartDataSize() const { return PartDataSize; }
  int64_t GetStubSize() const { return StubSize; }
  size_t PartCount() const { return Parts.size(); }
  const std::string& PartFileName(size_t index) const { return Parts[index]->GetFileName(); }

 private:
  struct PartPos {
    int64_t Part;
    int64_t Offset;  // within the part's data
  };
  PartPos GetFileNoAndOffset(int64_t logical) const;
  int64_t PartFileOffset(const PartPos& pos) const;
  int64_t PartRoom(const PartPos& pos) const;
  void InitPartHeader(uint8_t* header) const;
  std::unique_ptr<TSFSAbstractFile> NewPart(const std::string& name) const;
  // Part 0's failure is kept in OpenError.
  std::unique_ptr<TSFSAbstractFile> OpenPart(const std::string& name);
  bool PartNameTaken(const std::string& name) const;
  int64_t Part0StubSize() const;
  bool RenameMemoryParts(const std::string& newBase);
  bool CreateOnDisk();
  bool DeleteChainFrom(std::string path, int64_t headerAt, bool first);
  bool AppendPartFile();
  void DeleteLastPartFile();
  void WritePartHeader(size_t index, const uint8_t* header);
  bool OpenFilesChain(const std::string& fileName);
  void CalculateStubSize(TSFSAbstractFile& part0);

  std::string FileName;
  bool Exclusive;
  bool ReadOnly;
  bool InMemory;
  int64_t Position = 0;
  int64_t Size = 0;
  int64_t MaxPartSize;
  int64_t PartDataSize;
  std::vector<std::unique_ptr<TSFSAbstractFile>> Parts;
  bool Opened = false;
  bool ChainCorrupt = false;
  bool OwnerOnly = false;
  bool MadeByCreate = false;
  // Parts made, deleted or renamed since the last FlushBuffers.
  bool NamesUnsynced = false;
  int OpenError = 0;
  int64_t StubSize = 0;
};

// The part size limit of the volume holding fileName; 0 means "no limit known".
int64_t GetMaxFileSize(const std::string& fileName);

// Whether a next-part name read from disk is a plain file name: NUL-terminated
// within the field, not empty, no folder separators, not "." or "..".
bool IsPlainPartName(const uint8_t* field, int fieldSize, std::string& name);

}  // namespace qv
