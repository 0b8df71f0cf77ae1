/*
 * Maps the container's page array onto the part chain (TSFSHugeFile) and renders the texts of
 * failed opens. The constructor checks the page geometry, then either creates the chain and writes
 * a fresh header to page 0, or opens it and loads and checks that header. After that, every single
 * page moves through the one-page Scratch buffer, header and data in one transfer, while
 * ReadPageRunInto and WritePageRun move runs of consecutive pages in one call each. LastError is
 * reset at the start of every page call and set by the first failing step, so it describes the
 * latest call only.
 */
#include "SFSPageFile.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "SFSErrors.h"
#include "SFSLittleEndian.h"
#include "SFSStream.h"
#include "Sfspassword.h"

namespace qv {

namespace {

// The text after the last '/', or the whole path when there is none: "/a/b.sfs" gives "b.sfs", so
// messages name the file alone.
std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Zeroing the whole 32 bytes first writes the reserved bytes 11..31 as zero on every page.
void PutPageHeader(uint8_t* out, const TFFPage& page) {
  std::memset(out, 0, kPageHeaderSize);
  PutLE(out, page.NextPageNo);
  PutLE(out + 4, page.CRC);
  out[8] = page.PageType;
  out[9] = page.EncryptionType;
  out[10] = page.CRCType;
}

void GetPageHeader(const uint8_t* in, TFFPage& page) {
  page.NextPageNo = GetLE<int32_t>(in);
  page.CRC = GetLE<uint32_t>(in + 4);
  page.PageType = in[8];
  page.EncryptionType = in[9];
  page.CRCType = in[10];
}

bool HasSoundImage(const uint8_t* image, TSFHeader& header) {
  DecodeSFHeader(image, header);
  return std::memcmp(image, kContainerSignature, kSignatureSize) == 0 &&
         header.HeaderCRC == SFHeaderChecksum(image);
}

// EWOULDBLOCK, meaning another open's lock excludes this one, becomes ESFSInUse. Code 0, a refusal
// by the chain without a system error, becomes a corrupted-header ESFSError. Any other code
// becomes an EOSError.
[[noreturn]] void RaiseOpenFailure(const std::string& path, int code, bool create, bool write) {
  if (code == EWOULDBLOCK) throw ESFSInUse(InUseText(path));
  if (code == 0) throw ESFSError(CorruptedChainText(path));
  throw EOSError(code, create ? CannotCreateText(path, code) : CannotOpenText(path, write, code));
}

}  // namespace

std::string FileNotFoundText(const std::string& path) {
  return "File '" + path + "' not found";
}

std::string CorruptedChainText(const std::string& path) {
  return "File " + NameOf(path) + " has corrupted header.";
}

std::string InUseText(const std::string& path) {
  return "File " + NameOf(path) + " is in use by another program.";
}

std::string CannotOpenText(const std::string& path, bool write, int code) {
  return "File " + NameOf(path) + " cannot be opened" + (write ? " for writing" : "") + ": " +
         OsErrorText(code);
}

std::string CannotCreateText(const std::string& path, int code) {
  return "File " + NameOf(path) + " cannot be created: " + OsErrorText(code);
}

// HeaderCRC is written as h holds it; SaveSFHeader then patches the real checksum into bytes
// 8..11.
void EncodeSFHeader(const TSFHeader& h, uint8_t* out) {
  std::memcpy(out, h.Signature, kSignatureSize);
  PutLE(out + 8, h.HeaderCRC);
  PutLE(out + 12, h.Version);
  PutLE(out + 16, h.PageSize);
  PutLE(out + 20, h.ExtentPageCount);
  PutLE(out + 24, h.FirstExtentPageNo);
  PutLE(out + 28, h.GAMPageCount);
  PutLE(out + 32, h.PFSPageCount);
  PutLE(out + 36, h.DirPageCount);
  PutLE(out + 40, h.FirstDirPageNo);
  PutLE(out + 44, h.DirItemCount);
  PutLE(out + 48, h.TotalPageCount);
  std::memcpy(out + 52, h.PasswordHeader, kPasswordHeaderSize);
  out[224] = h.Encrypted;
  out[225] = h.CompressionLevel;
  std::memcpy(out + 226, h.Reserved, sizeof h.Reserved);
}

void DecodeSFHeader(const uint8_t* in, TSFHeader& h) {
  std::memcpy(h.Signature, in, kSignatureSize);
  h.HeaderCRC = GetLE<uint32_t>(in + 8);
  h.Version = GetLE<float>(in + 12);
  h.PageSize = GetLE<int32_t>(in + 16);
  h.ExtentPageCount = GetLE<int32_t>(in + 20);
  h.FirstExtentPageNo = GetLE<int32_t>(in + 24);
  h.GAMPageCount = GetLE<int32_t>(in + 28);
  h.PFSPageCount = GetLE<int32_t>(in + 32);
  h.DirPageCount = GetLE<int32_t>(in + 36);
  h.FirstDirPageNo = GetLE<int32_t>(in + 40);
  h.DirItemCount = GetLE<int32_t>(in + 44);
  h.TotalPageCount = GetLE<int32_t>(in + 48);
  std::memcpy(h.PasswordHeader, in + 52, kPasswordHeaderSize);
  h.Encrypted = in[224];
  h.CompressionLevel = in[225];
  std::memcpy(h.Reserved, in + 226, sizeof h.Reserved);
}

uint32_t SFHeaderChecksum(const uint8_t* image) {
  return CountCRC(image + kHeaderChecksumFrom, kSFHeaderSize - kHeaderChecksumFrom, 0);
}

// Geometry and password arguments are checked before any file is made, so a bad argument leaves
// nothing on disk.
TPageFileManager::TPageFileManager(std::string fileName, uint16_t mode, std::string password,
                                   std::string controlQuestion, std::string controlAnswer,
                                   bool inMemory, int32_t pageSize, int32_t extentPageCount,
                                   int64_t maxPartSize, bool ownerOnly)
    : FileName(std::move(fileName)), InMemory(inMemory), Password(std::move(password)) {
  if (pageSize < kMinPageSize)
    throw ESFSError("TPageFileManager.Create - page size should be >= " +
                    std::to_string(kMinPageSize) + "bytes .");
  if (pageSize > kMaxPageSize)
    throw ESFSError("TPageFileManager.Create - page size should be <= " +
                    std::to_string(kMaxPageSize) + "bytes .");
  if (extentPageCount <= 0)
    throw ESFSError("TPageFileManager.Create - extent page count should be >= 1 Page.");
  if (extentPageCount > kMaxExtentPageCount)
    throw ESFSError("TPageFileManager.Create - extent page count should be <= " +
                    std::to_string(kMaxExtentPageCount) + " Pages.");
  // Pages are never enciphered by this program, so it keeps no password routines.
  if (!Password.empty() || !controlQuestion.empty() || !controlAnswer.empty())
    throw ESFSError("TPageFileManager.Create - passwords are not supported.");

  // fmCreate is 0xFFFF: 0xFFFF & 3 = 3 makes it writable, and 0xFFFF & 0x10 is nonzero, so a
  // created container is also opened exclusive.
  ReadOnly = (mode & 3) == 0;
  Exclusive = (mode & 0x10) != 0;
  if (mode == fmCreate) {
    SFSFile = std::make_unique<TSFSHugeFile>(FileName, ReadOnly, Exclusive, InMemory, maxPartSize);
    SFSFile->SetOwnerOnly(ownerOnly);
    std::memcpy(Header.Signature, kContainerSignature, kSignatureSize);
    Header.Version = kSFHeaderVersion;
    Header.PageSize = pageSize;
    Header.ExtentPageCount = extentPageCount;
    // A new container is page 0 alone. The map and directory counts stay zero from Header{}, and
    // FirstExtentPageNo 1 ≤ TotalPageCount 1 passes IsSoundHeader.
    Header.FirstExtentPageNo = 1;
    Header.TotalPageCount = 1;
    Header.Encrypted = 0;
    bool opened = false;
    // When the open or the first header write throws, DiscardMadeFile removes the files only if
    // this open made part 0, and the exception is passed on.
    try {
      opened = SFSFile->Open(true, false);
      if (opened) SaveSFHeader();
    } catch (...) {
      DiscardMadeFile();
      throw;
    }
    if (!opened) {
      // The error code lives in the chain object, so it is read before SFSFile is reset.
      const int code = SFSFile->GetOpenError();
      SFSFile.reset();
      RaiseOpenFailure(FileName, code, true, true);
    }
  } else {
    // A memory chain is loaded from this file too.
    if (!OsFileExists(FileName)) throw ESFSError(FileNotFoundText(FileName));
    SFSFile = std::make_unique<TSFSHugeFile>(FileName, ReadOnly, Exclusive, InMemory, -1);
    if (!SFSFile->Open(false, true)) {
      const int code = SFSFile->GetOpenError();
      SFSFile.reset();
      RaiseOpenFailure(FileName, code, false, !ReadOnly);
    }
    LoadSFHeader();
  }
  // On open this is the loaded PageSize, which LoadSFHeader has already bounded by kMaxPageSize,
  // so the buffer cannot be sized from an unchecked value.
  Scratch.resize(Header.PageSize);
}

TPageFileManager::~TPageFileManager() = default;

void TPageFileManager::DiscardMadeFile() {
  if (!SFSFile || !SFSFile->MadePart0()) return;
  SFSFile->Close();
  SFSFile->DeleteFile();
}

// Reads 256 bytes at offset straight into Header, which is therefore overwritten even by an
// unsound image.
bool TPageFileManager::InternalLoadHeader(int64_t offset) {
  uint8_t image[kSFHeaderSize];
  SFSFile->Seek(soBeginning, offset);
  SFSFile->ReadBuffer(image, kSFHeaderSize);
  return HasSoundImage(image, Header);
}

// Either throws kHeaderCorrupted or returns true; the signature and checksum are tested first,
// then the field ranges.
bool TPageFileManager::LoadSFHeader() {
  if (!InternalLoadHeader(0)) throw ESFSError(kHeaderCorrupted);
  CheckHeaderValues();
  return true;
}

void TPageFileManager::CheckHeaderValues() const {
  if (!IsSoundHeader(Header)) throw ESFSError(kHeaderCorrupted);
}

// These bounds keep later arithmetic in range. With PageSize 4096, a directory page holds (4096 -
// 32) / kDirRecordSize records, and DirItemCount may not exceed DirPageCount times that, a product
// taken in 64 bits so it cannot overflow. FirstDirPageNo must be at least 1 and below
// TotalPageCount, so it never names page 0 or a page past the end.
bool TPageFileManager::IsSoundHeader(const TSFHeader& h) {
  return h.PageSize >= kMinPageSize && h.PageSize <= kMaxPageSize && h.ExtentPageCount >= 1 &&
         h.ExtentPageCount <= kMaxExtentPageCount && h.TotalPageCount >= 1 &&
         h.FirstExtentPageNo >= 1 && h.FirstExtentPageNo <= h.TotalPageCount &&
         h.GAMPageCount >= 0 && h.PFSPageCount >= 0 && h.DirPageCount >= 0 && h.DirItemCount >= 0 &&
         h.GAMPageCount <= h.TotalPageCount && h.PFSPageCount <= h.TotalPageCount &&
         h.DirPageCount <= h.TotalPageCount &&
         static_cast<int64_t>(h.DirItemCount) <=
             static_cast<int64_t>(h.DirPageCount) *
                 ((h.PageSize - kPageHeaderSize) / kDirRecordSize) &&
         (h.DirPageCount == 0 || (h.FirstDirPageNo >= 1 && h.FirstDirPageNo < h.TotalPageCount)) &&
         h.Encrypted <= 1;
}

// A read-only container skips the save silently. The checksum may be taken while bytes 8..11 are
// stale, because they lie outside its range, and it is kept in Header too so that memory matches
// disk.
void TPageFileManager::SaveSFHeader() {
  if (ReadOnly) return;
  uint8_t image[kSFHeaderSize];
  EncodeSFHeader(Header, image);
  Header.HeaderCRC = SFHeaderChecksum(image);
  PutLE(image + 8, Header.HeaderCRC);
  SFSFile->Seek(soBeginning, 0);
  SFSFile->WriteBuffer(image, kSFHeaderSize);
}

// The page owns a zeroed buffer of PageSize - 32 bytes. A moved std::vector keeps its storage, so
// pData stays valid when the TFFPage is moved.
void TPageFileManager::AllocPageBuffer(TFFPage& page) const {
  page.NextPageNo = -1;
  page.EncryptionType = 0;
  page.CRCType = 0;
  page.Own.assign(GetPageDataSize(), 0);
  page.pData = page.Own.data();
}

void TPageFileManager::FreePageBuffer(TFFPage& page) {
  page.Own.clear();
  page.Own.shrink_to_fit();
  page.pData = nullptr;
}

// A dataSize below zero or above the data area is clamped to the whole area. The header is parsed
// before pData is checked, so dataSize 0 fetches the header alone and needs no buffer.
bool TPageFileManager::ReadPage(TFFPage& page, int32_t pageNo, int32_t dataSize,
                                const std::string& password, bool skipDecoding) {
  LastError = 0;
  const std::string& key = password.empty() ? Key : password;
  if (dataSize < 0 || dataSize > GetPageDataSize()) dataSize = GetPageDataSize();
  SFSFile->Seek(soBeginning, PageNoToOffset(pageNo));
  const int32_t want = kPageHeaderSize + dataSize;
  const int32_t got = SFSFile->Read(Scratch.data(), want);
  if (got < kPageHeaderSize) {
    LastError = errPageHeaderRead;
    return false;
  }
  GetPageHeader(Scratch.data(), page);
  if (dataSize == 0) return true;
  if (page.pData == nullptr) throw ESFSError("TPageFileManager.ReadPage - pData is nil.");
  // The page's header fields have already been replaced even when the data part fails.
  if (got < want) {
    LastError = errPageDataRead;
    return false;
  }
  std::memcpy(page.pData, Scratch.data() + kPageHeaderSize, dataSize);
  // The CRC is checked on the bytes as stored, before decoding, which mirrors WritePage
  // checksumming after encoding.
  if (!CheckCRC(page.pData, dataSize, page.CRCType, page.CRC)) {
    LastError = errPageChecksum;
    return false;
  }
  if (!skipDecoding && !DecodeBuffer(page.pData, dataSize, key, page.EncryptionType)) {
    LastError = errPageDecode;
    return false;
  }
  return true;
}

// Encoding happens in place in the caller's buffer, and the CRC is counted after it. Without data
// only the header is written, carrying page.CRC as the caller left it.
bool TPageFileManager::WritePage(TFFPage& page, int32_t pageNo, int32_t dataSize,
                                 const std::string& password) {
  LastError = 0;
  const std::string& key = password.empty() ? Key : password;
  if (dataSize < 0 || dataSize > GetPageDataSize()) dataSize = GetPageDataSize();
  const bool withData = page.pData != nullptr && dataSize > 0;
  if (withData) {
    if (!EncodeBuffer(page.pData, dataSize, key, page.EncryptionType)) {
      LastError = errPageEncode;
      return false;
    }
    page.CRC = CountCRC(page.pData, dataSize, page.CRCType);
  }
  PutPageHeader(Scratch.data(), page);
  int32_t want = kPageHeaderSize;
  if (withData) {
    std::memcpy(Scratch.data() + kPageHeaderSize, page.pData, dataSize);
    want += dataSize;
  }
  SFSFile->Seek(soBeginning, PageNoToOffset(pageNo));
  const int32_t put = SFSFile->Write(Scratch.data(), want);
  // Fewer than 32 bytes means the header itself did not land; otherwise only the data was cut
  // short.
  if (put < kPageHeaderSize) {
    LastError = errPageHeaderWrite;
    return false;
  }
  if (put < want) {
    LastError = errPageDataWrite;
    return false;
  }
  return true;
}

// For each page the read list holds a header slice into Headers and a data slice straight into
// data[i]. When dataSize falls short of the data area, a gap slice into Scratch skips the rest of
// that page, except after the last page, so the read ends at the last page's data. With PageSize
// 4096, dataSize 1000 and count 3, the slices are 32, 1000, 3064, 32, 1000, 3064, 32, 1000.
int32_t TPageFileManager::ReadPageRunInto(int32_t firstPageNo, int32_t count, int32_t dataSize,
                                          uint8_t* const* data) {
  LastError = 0;
  const int32_t pageSize = Header.PageSize;
  // Headers land in the scratch page; the data areas of whole runs need no
  // copy on their way to the caller.
  Headers.resize(static_cast<size_t>(count) * kPageHeaderSize);
  Iov.resize(static_cast<size_t>(count) * 3);
  // Every gap reuses the same Scratch bytes as a discard area; Scratch's PageSize bytes always
  // cover pageSize - 32 - dataSize.
  std::vector<uint8_t>& gap = Scratch;
  int n = 0;
  for (int32_t i = 0; i < count; ++i) {
    Iov[n++] = {Headers.data() + static_cast<size_t>(i) * kPageHeaderSize,
                static_cast<size_t>(kPageHeaderSize)};
    Iov[n++] = {data[i], static_cast<size_t>(dataSize)};
    if (dataSize < pageSize - kPageHeaderSize && i + 1 < count)
      Iov[n++] = {gap.data(), static_cast<size_t>(pageSize - kPageHeaderSize - dataSize)};
  }
  const int64_t got = SFSFile->ReadV(PageNoToOffset(firstPageNo), Iov.data(), n);
  for (int32_t i = 0; i < count; ++i) {
    // Page i starts i * pageSize bytes into the transfer, so this is how much of page i arrived.
    // The return value i is the number of leading pages that passed.
    const int64_t have = got - static_cast<int64_t>(i) * pageSize;
    if (have < kPageHeaderSize) {
      LastError = errPageHeaderRead;
      return i;
    }
    if (have < kPageHeaderSize + dataSize) {
      LastError = errPageDataRead;
      return i;
    }
    TFFPage page;
    GetPageHeader(Headers.data() + static_cast<size_t>(i) * kPageHeaderSize, page);
    if (!CheckCRC(data[i], dataSize, page.CRCType, page.CRC)) {
      LastError = errPageChecksum;
      return i;
    }
    // Run reads decode with Key alone; there is no per-call password.
    if (!DecodeBuffer(data[i], dataSize, Key, page.EncryptionType)) {
      LastError = errPageDecode;
      return i;
    }
  }
  return count;
}

// Each header gets pageType, NextPageNo -1 from TFFPage's default, and a CRCType 0 checksum of
// dataSize bytes. The data areas of the earlier pages are written whole from raw, bytes past
// dataSize included.
bool TPageFileManager::WritePageRun(int32_t firstPageNo, int32_t count, int32_t dataSize,
                                    uint8_t pageType, uint8_t* raw) {
  LastError = 0;
  const int32_t pageSize = Header.PageSize;
  TFFPage page;
  page.PageType = pageType;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* p = raw + static_cast<size_t>(i) * pageSize;
    page.CRC = CountCRC(p + kPageHeaderSize, dataSize, 0);
    PutPageHeader(p, page);
  }
  SFSFile->Seek(soBeginning, PageNoToOffset(firstPageNo));
  // The data area past dataSize of the last page keeps what the file held.
  const int32_t want = (count - 1) * pageSize + kPageHeaderSize + dataSize;
  const int32_t put = SFSFile->Write(raw, want);
  if (put < want) {
    LastError = put < kPageHeaderSize ? errPageHeaderWrite : errPageDataWrite;
    return false;
  }
  return true;
}

// Type 0 leaves the bytes as they are. Type 1 fails, which WritePage reports as errPageEncode, and
// any other type throws.
bool TPageFileManager::EncodeBuffer(uint8_t*, int32_t, const std::string&, uint8_t encryptionType) {
  switch (encryptionType) {
    case 0:
      return true;
    case 1:
      return false;  // no cipher: enciphered pages cannot be written
    default:
      throw ESFSError("TPageFileManager.EncodeBuffer - Unknown encryption type");
  }
}

// Only unenciphered pages decode; type 1 or an unknown type yields errPageDecode.
bool TPageFileManager::DecodeBuffer(uint8_t*, int32_t, const std::string&, uint8_t encryptionType) {
  return encryptionType == 0;
}

// The sum is taken in 64 bits so that TotalPageCount + count cannot overflow int32, and a negative
// count is refused. With 100 pages of 4096 bytes and count 8, the target is 108 * 4096 = 442368.
bool TPageFileManager::AppendPages(int32_t count, bool saveHeader) {
  const int64_t pages = static_cast<int64_t>(Header.TotalPageCount) + count;
  if (count < 0 || pages > std::numeric_limits<int32_t>::max()) return false;
  const int64_t target = pages * Header.PageSize;
  const int64_t before = SFSFile->GetSize();
  bool grown = false;
  try {
    SFSFile->SetSize(target);
    // Growth counts only when the size read back equals the target; a SetSize that returns without
    // throwing is not enough.
    grown = SFSFile->GetSize() == target;
  } catch (...) {
  }
  // The header is left untouched here, and a failure to shrink back is swallowed, because the call
  // already reports false.
  if (!grown) {
    // Give back what the failed growth took, part files included.
    try {
      SFSFile->SetSize(before);
    } catch (...) {
    }
    return false;
  }
  Header.TotalPageCount = static_cast<int32_t>(pages);
  // With saveHeader false the new count lives in memory only until the caller saves the header.
  if (saveHeader) SaveSFHeader();
  return true;
}

void TPageFileManager::FlushFileBuffers() {
  try {
    SFSFile->FlushBuffers();
  } catch (...) {
    // Counted before rethrowing, so a caller that catches the exception still sees the failure in
    // GetFailedFlushes.
    ++FailedFlushes;
    throw;
  }
}

int64_t TPageFileManager::DiskFree() const {
  // An in-memory chain is limited by physical memory; otherwise the volume holding FileName is
  // asked.
  if (SFSFile && SFSFile->GetInMemory()) return OsFreeMemoryBytes();
  return OsVolumeFreeBytes(FileName);
}

void TPageFileManager::SetInMemory(bool value) {
  SFSFile->SetInMemory(value);
  // InMemory takes what the chain reports after the call, not the value that was asked for.
  InMemory = SFSFile->GetInMemory();
}

bool TPageFileManager::RenameFile(const std::string& newName) {
  const bool done = SFSFile->RenameFile(newName);
  FileName = SFSFile->GetFileName();  // part 0 may have moved even when a later part failed
  return done;
}

bool TPageFileManager::DeleteFile() {
  return SFSFile->DeleteFile();
}

// Reads the part header and container header from the stream's start, then restores the caller's
// position. Only an image that begins with the part signature is checked here: a short read or an
// unsound header throws kHeaderCorrupted before the chain changes.
void TPageFileManager::LoadFromStream(TStream& stream) {
  if (!SFSFile) throw ESFSError("TPageFileManager.LoadFromStream - SFSFile = nil");
  // An image whose container header would not load is refused before the
  // chain is touched; one that is no image at all is the chain's to refuse.
  uint8_t image[kPartHeaderSize + kSFHeaderSize] = {};
  const int64_t position = stream.GetPosition();
  stream.SetPosition(0);
  const int32_t got = stream.Read(image, sizeof image);
  stream.SetPosition(position);
  if (got >= kSignatureSize && std::memcmp(image, kPartSignature, kSignatureSize) == 0) {
    TSFHeader candidate;
    if (got != static_cast<int32_t>(sizeof image) ||
        !HasSoundImage(image + kPartHeaderSize, candidate) || !IsSoundHeader(candidate))
      throw ESFSError(kHeaderCorrupted);
  }
  SFSFile->LoadFromStream(stream);
  LoadSFHeader();
  // The loaded image may carry another page size, so Scratch follows the header just read.
  Scratch.resize(Header.PageSize);
}

}  // namespace qv
