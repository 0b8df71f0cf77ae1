/*
 * Implements the stream helpers on top of four virtual primitives, plus a stream kept in a vector
 * and a stream on a disk file. Each concrete stream keeps its own Pos and hands offset and origin
 * to SeekTarget, together with a callback that gives the current size.
 */
#include "SFSStream.h"

#include <algorithm>
#include <cstring>

namespace qv {

// Reads the size by seeking to the end, then returns to the saved position.
int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 rewinds source and copies all of it.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  constexpr int32_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(
      static_cast<size_t>(std::min<int64_t>(kChunk, std::max<int64_t>(count, 1))));
  int64_t done = 0;
  while (done < count) {
    // For example, 2.5 MB is copied as 1 MB, 1 MB, then 0.5 MB.
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, count - done));
    // A short read throws, and by then the earlier chunks have already been written.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

// ---------------------------------------------------------------------------

void TMemoryStream::SetSize(int64_t newSize) {
  // A negative size is clamped to 0, and Pos is pulled back to the new end.
  Data.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  Pos = std::min<int64_t>(Pos, static_cast<int64_t>(Data.size()));
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || Pos < 0 || Pos >= static_cast<int64_t>(Data.size())) return 0;
  const auto n =
      static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(Data.size()) - Pos));
  std::memcpy(buffer, Data.data() + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  // The check refuses a write whose end position would overflow int64_t.
  if (count <= 0 || Pos < 0 || Pos > INT64_MAX - count) return 0;
  if (Pos + count > static_cast<int64_t>(Data.size()))
    Data.resize(static_cast<size_t>(Pos + count));
  std::memcpy(Data.data() + Pos, buffer, static_cast<size_t>(count));
  Pos += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, uint16_t origin) {
  Pos = SeekTarget(Pos, origin, offset, [&] { return static_cast<int64_t>(Data.size()); });
  return Pos;
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, TMode mode) {
  const bool create = mode == TMode::Create;
  int err = File.Open(fileName, {.Write = mode != TMode::OpenRead, .Create = create});
  // Create also truncates an existing file to zero length.
  if (err == 0 && create) err = File.Resize(0);
  if (err != 0) throw ESFSError("Cannot open file \"" + fileName + "\". " + OsErrorText(err));
}

TFileStream::~TFileStream() = default;

void TFileStream::SetSize(int64_t newSize) {
  if (File.Resize(newSize) != 0) throw EWriteError();
  Pos = std::min(Pos, newSize);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  const int32_t got = File.ReadAt(Pos, buffer, count);
  // A zero or negative result from ReadAt is reported as 0, and Pos stays where it was.
  if (got <= 0) return 0;
  Pos += got;
  return got;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  const int32_t put = File.WriteAt(Pos, buffer, count);
  if (put <= 0) return 0;
  Pos += put;
  return put;
}

int64_t TFileStream::Seek(int64_t offset, uint16_t origin) {
  Pos = SeekTarget(Pos, origin, offset, [&] { return GetSize(); });
  return Pos;
}

int64_t TFileStream::GetSize() {
  return File.Size();
}

}  // namespace qv
