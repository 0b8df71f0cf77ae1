#pragma once
// The container image as an array of fixed-size pages.
//
// Page 0 holds the container header (256 bytes, little-endian; rest of page 0 zero):
//
//   offset size field
//        0    8 Signature          kContainerSignature (SFSFileCtrl.h), "AASFSSGN"
//        8    4 HeaderCRC          XOR of the 61 words at 12..255
//       12    4 Version            float 2.2 (0x400CCCCD), never checked
//       16    4 PageSize           int32, 4096 (2048 .. kMaxPageSize)
//       20    4 ExtentPageCount    int32, pages per extent, 8 (1 .. kMaxExtentPageCount)
//       24    4 FirstExtentPageNo  int32, 1
//       28    4 GAMPageCount       int32, GAM/SGAM page pairs
//       32    4 PFSPageCount       int32, PFS pages
//       36    4 DirPageCount       int32, pages of the directory chain
//       40    4 FirstDirPageNo     int32, first directory page
//       44    4 DirItemCount       int32, directory records, live and deleted
//       48    4 TotalPageCount     int32, pages the maps cover, page 0 included
//       52  172 PasswordHeader     zero without a password
//      224    1 Encrypted          1 with a password
//      225    1 CompressionLevel   default level of new stored files
//      226   30 Reserved           zero
//
// Every other page is a 32-byte page header and PageSize - 32 data bytes:
//
//        0    4 NextPageNo         int32, next page of a chain, -1 none
//        4    4 CRC                checksum of the data bytes written with the page
//        8    1 PageType           1 directory, 2 GAM, 3 SGAM, 4 PFS, 5 file map, 6 file data
//        9    1 EncryptionType     0 none, 1 cipher
//       10    1 CRCType            0 word XOR, 1 CRC-16, other unchecked
//       11   21 Reserved           zero
//
// A page's writer chooses how many data bytes it writes and checksums; the
// bytes beyond keep whatever the file held.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SFSDirRecord.h"
#include "SFSFileCtrl.h"

namespace qv {

inline constexpr int kSFHeaderSize = 256;
inline constexpr int kHeaderChecksumFrom = 12;
inline constexpr float kSFHeaderVersion = 2.2f;
inline constexpr int kPageHeaderSize = 32;
inline constexpr int kMinPageSize = 2048;
// Bounds on values read from disk; they keep divisions, buffers and loops sane.
inline constexpr int32_t kMaxPageSize = 1 << 20;
inline constexpr int32_t kMaxExtentPageCount = 1 << 16;
inline constexpr int kDefaultPageSize = 4096;
inline constexpr int kDefaultExtentPageCount = 8;

// Open modes: the low two bits give access, 0x10 exclusive; 0xFFFF creates.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmCreate = 0xFFFF;

enum TPageType : uint8_t {
  ptDirectory = 1,
  ptGAM = 2,
  ptSGAM = 3,
  ptPFS = 4,
  ptFileMap = 5,
  ptFileData = 6,
};

// Texts of a container header that fails its checks, and of a container file
// that cannot be opened or made.
inline constexpr char kHeaderCorrupted[] =
    "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.";
std::string FileNotFoundText(const std::string& path);
std::string CorruptedChainText(const std::string& path);
std::string InUseText(const std::string& path);
std::string CannotOpenText(const std::string& path, bool write, int code);
std::string CannotCreateText(const std::string& path, int code);

// Page-level failure codes kept in LastError.
inline constexpr int32_t errPageHeaderRead = -7;
inline constexpr int32_t errPageHeaderWrite = -8;
inline constexpr int32_t errPageDataRead = -9;
inline constexpr int32_t errPageDataWrite = -10;
inline constexpr int32_t errPageChecksum = -11;
inline constexpr int32_t errPageDecode = -12;
inline constexpr int32_t errPageEncode = -13;

// The container header's fields; EncodeSFHeader and DecodeSFHeader move them
// to and from the 256 bytes of the table above.
struct TSFHeader {
  char Signature[8];
  uint32_t HeaderCRC;
  float Version;
  int32_t PageSize;
  int32_t ExtentPageCount;
  int32_t FirstExtentPageNo;
  int32_t GAMPageCount;
  int32_t PFSPageCount;
  int32_t DirPageCount;
  int32_t FirstDirPageNo;
  int32_t DirItemCount;
  int32_t TotalPageCount;
  uint8_t PasswordHeader[kPasswordHeaderSize];
  uint8_t Encrypted;
  uint8_t CompressionLevel;
  uint8_t Reserved[30];
};

void EncodeSFHeader(const TSFHeader& header, uint8_t* out);
void DecodeSFHeader(const uint8_t* in, TSFHeader& header);
// HeaderCRC of an encoded header: the checksum of bytes 12..255.
uint32_t SFHeaderChecksum(const uint8_t* image);

// A page in memory: the stored header fields and the caller's data buffer.
// AllocPageBuffer gives the page a buffer of its own.
struct TFFPage {
  int32_t NextPageNo = -1;
  uint32_t CRC = 0;
  uint8_t PageType = 0;
  uint8_t EncryptionType = 0;
  uint8_t CRCType = 0;
  uint8_t* pData = nullptr;
  std::vector<uint8_t> Own;

  TFFPage() = default;
  TFFPage(const TFFPage&) = delete;
  TFFPage& operator=(const TFFPage&) = delete;
  TFFPage(TFFPage&&) = default;
  TFFPage& operator=(TFFPage&&) = default;
};

class TPageFileManager {
 public:
  // Raises ESFSInUse when another open holds the file, EOSError when the
  // system refuses it, ESFSError for anything else.  ownerOnly: a created
  // container's files are readable and writable by their owner alone.
  TPageFileManager(std::string fileName, uint16_t mode, std::string password,
                   std::string controlQuestion, std::string controlAnswer, bool inMemory,
                   int32_t pageSize, int32_t extentPageCount, int64_t maxPartSize,
                   bool ownerOnly = false);
  ~TPageFileManager();
  TPageFileManager(const TPageFileManager&) = delete;
  TPageFileManager& operator=(const TPageFileManager&) = delete;

  int64_t PageNoToOffset(int32_t pageNo) const {
    return static_cast<int64_t>(pageNo) * Header.PageSize;
  }
  int32_t GetPageDataSize() const { return Header.PageSize - kPageHeaderSize; }

  bool InternalLoadHeader(int64_t offset);
  bool LoadSFHeader();
  void SaveSFHeader();

  void AllocPageBuffer(TFFPage& page) const;
  static void FreePageBuffer(TFFPage& page);

  // dataSize < 0 means the whole data area; 0 reads or writes the header alone.
  bool ReadPage(TFFPage& page, int32_t pageNo, int32_t dataSize, const std::string& password = {},
                bool skipDecoding = false);
  bool WritePage(TFFPage& page, int32_t pageNo, int32_t dataSize, const std::string& password = {});

  // Runs of consecutive pages in one transfer each.  ReadPageRunInto puts
  // each page's data straight into data[i] (dataSize bytes) and gives the
  // number of leading pages that read and checked out.  WritePageRun takes
  // count pages as they lie on disk (32 header bytes, then the data area) and
  // fills in each header (type, no chain link, checksum of dataSize bytes).
  int32_t ReadPageRunInto(int32_t firstPageNo, int32_t count, int32_t dataSize,
                          uint8_t* const* data);
  bool WritePageRun(int32_t firstPageNo, int32_t count, int32_t dataSize, uint8_t pageType,
                    uint8_t* raw);

  bool EncodeBuffer(uint8_t* buffer, int32_t length, const std::string& key,
                    uint8_t encryptionType);
  bool DecodeBuffer(uint8_t* buffer, int32_t length, const std::string& key,
                    uint8_t encryptionType);

  // Grows the file by count pages; saveHeader false leaves the header save to
  // the caller, who writes what the new pages need first.
  bool AppendPages(int32_t count, bool saveHeader = true);
  void FlushFileBuffers();
  // How many FlushFileBuffers failed since the open: what was written before
  // one of them may never reach the disk, whatever later ones say.
  uint64_t GetFailedFlushes() const { return FailedFlushes; }
  void StartWriteBack() { SFSFile->StartWriteBack(); }
  int64_t DiskFree() const;

  // Forwarded to the part chain.
  void SetInMemory(bool value);
  bool RenameFile(const std::string& newName);
  bool DeleteFile();
  // Replaces the container with a one-part image (the chain's SaveToStream).
  void LoadFromStream(TStream& stream);
  // Deletes the files of a container whose create failed, when the create made them.
  void DiscardMadeFile();

  TSFHeader Header{};
  int32_t LastError = 0;

  const std::string& GetFileName() const { return FileName; }
  bool GetReadOnly() const { return ReadOnly; }
  bool GetExclusive() const { return Exclusive; }
  bool GetInMemory() const { return InMemory; }
  TSFSHugeFile& GetSFSFile() { return *SFSFile; }

 private:
  void CheckHeaderValues() const;
  static bool IsSoundHeader(const TSFHeader& h);

  std::unique_ptr<TSFSHugeFile> SFSFile;
  std::string FileName;
  bool InMemory;
  bool ReadOnly = false;
  bool Exclusive = false;
  std::string Key;
  std::string Password;
  std::vector<uint8_t> Scratch;  // one page: header and data move in one transfer
  std::vector<uint8_t> Headers;  // page headers of a run read into the caller's buffers
  std::vector<TIoSlice> Iov;
  uint64_t FailedFlushes = 0;
};

}  // namespace qv
