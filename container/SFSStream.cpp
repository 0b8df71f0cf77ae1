#include "SFSStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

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
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  constexpr int32_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(
      static_cast<size_t>(std::min<int64_t>(kChunk, std::max<int64_t>(count, 1))));
  int64_t done = 0;
  while (done < count) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, count - done));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

// ---------------------------------------------------------------------------

void TMemoryStream::SetSize(int64_t newSize) {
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
  int flags = O_CLOEXEC;
  switch (mode) {
    case TMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case TMode::OpenRead:
      flags |= O_RDONLY;
      break;
    case TMode::OpenReadWrite:
      flags |= O_RDWR;
      break;
  }
  Handle = ::open(fileName.c_str(), flags, 0666);
  if (Handle < 0) throw ESFSError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream() {
  if (Handle >= 0) ::close(Handle);
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(Handle, newSize) != 0) throw EWriteError();
  Pos = std::min(Pos, newSize);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(Handle, static_cast<uint8_t*>(buffer) + done, count - done, Pos);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<int32_t>(got);
    Pos += got;
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t put =
        ::pwrite(Handle, static_cast<const uint8_t*>(buffer) + done, count - done, Pos);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<int32_t>(put);
    Pos += put;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, uint16_t origin) {
  Pos = SeekTarget(Pos, origin, offset, [&] { return GetSize(); });
  return Pos;
}

int64_t TFileStream::GetSize() {
  struct stat st;
  return ::fstat(Handle, &st) == 0 ? st.st_size : -1;
}

}  // namespace qv
