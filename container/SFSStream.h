#pragma once
// A small byte-stream base with memory and disk streams beside it; stored
// files are reached through streams of the same kind, so any reader or writer
// of streams handles them alike.  Positions and sizes are 64-bit.
#include <cstdint>
#include <string>
#include <vector>

#include "SFSErrors.h"
#include "SFSFileCtrl.h"

namespace qv {

class EReadError : public ESFSError {
 public:
  EReadError() : ESFSError("Stream read error") {}
};

class EWriteError : public ESFSError {
 public:
  EWriteError() : ESFSError("Stream write error") {}
};

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual void SetSize(int64_t newSize) = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;

  virtual int64_t GetSize();
  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t value) { Seek(value, soBeginning); }

  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source's position; 0 copies all of source from its start.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : Data(std::move(bytes)) {}

  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(Data.size()); }

  const std::vector<uint8_t>& Bytes() const { return Data; }
  std::vector<uint8_t>& Bytes() { return Data; }
  void Clear() { Data.clear(), Pos = 0; }

 private:
  std::vector<uint8_t> Data;
  int64_t Pos = 0;
};

// A disk file as a stream.
class TFileStream : public TStream {
 public:
  enum class TMode { Create, OpenRead, OpenReadWrite };
  // Raises ESFSError with the system's reason when the file cannot be opened.
  TFileStream(const std::string& fileName, TMode mode);
  ~TFileStream() override;

  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  int64_t GetSize() override;

 private:
  TOsFile File;
  int64_t Pos = 0;
};

}  // namespace qv
