#pragma once
// Streams over stored files.  TSFSFileStream is the one the program creates:
// it refuses writes when opened read-only and owns a TSFSAdvancedFileStream,
// which passes plain stored files straight through (and will run the
// block-compressed layout), and which owns a TSFSUserFileStream over one
// stored-file handle.
//
// A stream must be freed before its container; one that is not is cut loose
// when the container goes, and then raises on every use.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SFSArrays.h"
#include "SFSStream.h"
#include "SingleFileSystem.h"

namespace qv {

using TSFSNoCancelProgressEvent = std::function<void(TStream&, double)>;

class TSFSUserFileStream : public TStream {
 public:
  TSFSUserFileStream(TSingleFileSystem* sfs, const std::string& fileName, uint16_t mode,
                     const std::string& password = {}, const std::string& controlQuestion = {},
                     const std::string& controlAnswer = {});
  ~TSFSUserFileStream() override;

  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;

  void SaveToStream(TStream& dest);
  void LoadFromStream(TStream& source);
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

  bool GetEncrypted();
  int32_t GetHandle() const { return Handle; }
  TSingleFileSystem* GetSFSHandle() const { return SFSHandle; }
  const std::string& GetFileName() const { return FileName; }

  TSFSNoCancelProgressEvent OnProgress;

 private:
  friend class TSingleFileSystem;
  void ContainerGone();
  TSingleFileSystem& Container();
  void DoOnProgress(double percentDone);

  TSingleFileSystem* SFSHandle;
  std::string FileName;
  int32_t Handle = -1;
};

class TSFSAdvancedFileStream : public TStream {
 public:
  TSFSAdvancedFileStream(TSingleFileSystem* sfs, const std::string& fileName, uint16_t mode,
                         const std::string& password = {}, const std::string& controlQuestion = {},
                         const std::string& controlAnswer = {},
                         TSFSCompressionLevel compressionLevel = sfsNone);

  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;

  void SaveToStream(TStream& dest);
  void LoadFromStream(TStream& source);
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

  TSFSCompressionLevel GetCompressionLevel() const { return CompressionLevel; }
  int64_t GetPackedSize() { return Inner->GetSize(); }
  double GetCompressionRate();
  int32_t GetHandle() const { return Inner->GetHandle(); }
  TSingleFileSystem* GetSFSHandle() const { return Inner->GetSFSHandle(); }
  bool GetEncrypted() { return Inner->GetEncrypted(); }
  const std::string& GetFileName() const { return FileName; }

  TSFSNoCancelProgressEvent OnProgress;

  static constexpr int32_t kBufferSize = 1048576;
  // A block-compressed stored file: a 128-byte header, then per block a
  // 16-byte block header and its packed bytes (little-endian):
  //
  //   header   0  4 "AACS"            block   0  4 PackedSize
  //            4  4 BlockSize                  4  4 UnpackedSize
  //            8  4 reserved, 0                8  4 BlockCRC (CRC-16 of the content)
  //           12  4 BlockCount                12  4 NextBlockOffset
  //           16  4 0x40000000
  //           20  1 CompressionLevel
  //           21  2 reserved, 0
  //           23  4 ExtraHeaderSize
  //           27 101 reserved, 0
  //
  // Block i holds content bytes i*BlockSize .. (i+1)*BlockSize-1; readers
  // follow NextBlockOffset, so unused bytes may lie between blocks.
  static constexpr char kBlockMagic[] = "AACS";
  static constexpr int32_t kHeaderSize = 128;
  static constexpr int32_t kBlockHeaderSize = 16;
  static constexpr uint32_t kBlockReservedWord = 0x40000000;

  // Whether the stored file has the block-compressed layout.
  bool IsBlockFile() const { return BlockFile; }
  int32_t BlockCount() const { return static_cast<int32_t>(Blocks.size()); }

 private:
  struct TBlock {
    TSFSHeader Header;
    int64_t Offset;  // of the block header in the stored file
  };

  void InternalCreate(bool creating);
  void LoadHeaders();
  void CalculateRate();
  void DoOnProgress(double percentDone);
  void LoadBlock(int32_t index, std::vector<uint8_t>& out);
  void PrepareBufferForWriting(const uint8_t* buffer, int32_t count, TSFSHeader& header,
                               std::vector<uint8_t>& packed);
  void SaveHeader();
  int32_t BlockRead(void* buffer, int32_t count);
  int32_t BlockWrite(const void* buffer, int32_t count);
  void BlockSetSize(int64_t newSize);
  void WriteBlockAt(const TBlock& block, const std::vector<uint8_t>& packed);
  int32_t ExtraHeaderSize() const;

  int32_t BufferSize = kBufferSize;
  std::vector<TBlock> Blocks;
  bool BlockFile = false;
  bool ReadOnly = false;
  int64_t Size = 0;
  int64_t PackedSize = 0;
  int32_t CurrentBlock = 0;
  int64_t Position = 0;
  TSFSCompressionLevel CompressionLevel = sfsNone;
  double CompressionRate = 0;
  bool Busy = false;
  std::string FileName;
  std::unique_ptr<TSFSUserFileStream> Inner;
  uint8_t HeaderImage[kHeaderSize] = {};
};

class TSFSFileStream : public TStream {
 public:
  TSFSFileStream(TSingleFileSystem* sfs, const std::string& fileName, uint16_t mode,
                 const std::string& password = {}, const std::string& controlQuestion = {},
                 const std::string& controlAnswer = {},
                 TSFSCompressionLevel compressionLevel = sfsNone);

  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;

  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest) { Inner->SaveToStream(dest); }
  void SaveToFile(const std::string& fileName) { Inner->SaveToFile(fileName); }
  void LoadFromFile(const std::string& fileName);

  int32_t GetHandle() const { return Inner->GetHandle(); }
  TSingleFileSystem* GetSFSHandle() const { return Inner->GetSFSHandle(); }
  TSFSCompressionLevel GetCompressionLevel() const { return Inner->GetCompressionLevel(); }
  int64_t GetPackedSize() { return Inner->GetPackedSize(); }
  double GetCompressionRate() { return Inner->GetCompressionRate(); }
  bool GetEncrypted() { return Inner->GetEncrypted(); }
  const std::string& GetFileName() const { return FileName; }
  const std::string& GetPassword() const { return Password; }
  bool GetReadOnly() const { return ReadOnly; }
  uint16_t GetMode() const { return Mode; }

  TSFSNoCancelProgressEvent OnProgress;

 private:
  std::unique_ptr<TSFSAdvancedFileStream> Inner;
  uint16_t Mode;
  std::string FileName;
  std::string Password;
  bool ReadOnly;
};

}  // namespace qv
