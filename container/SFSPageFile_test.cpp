/*
 * Tests TPageFileManager, the page layer of a container file, by creating containers in temporary
 * directories, editing their raw bytes and reopening them. Raw offsets follow one layout: a
 * 280-byte part header, then the 256-byte container header, then 4096-byte pages where page n
 * starts at byte 280 + n*4096, so page 0 holds the container header. Each page is a 32-byte page
 * header followed by 4064 data bytes. The container header's checksum sits at bytes 8..11 and
 * covers bytes 12..255, so tests that patch a field recompute it with CountCRC to make only the
 * checks on open refuse the file. Later tests cover part-file chains, read-only and in-memory use,
 * and the file system built on top.
 */
#include "SFSPageFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "SFSErrors.h"
#include "SFSStream.h"
#include "SFSTestAccess.h"
#include "Sfspassword.h"
#include "SingleFileSystem.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ErrorOf;

using test::Pattern;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Creates a fresh container with 4096-byte pages, 8-page extents and no password; maxPart is the
// part-size limit, which the chain tests set to 5000 to spread data over many part files.
std::unique_ptr<TPageFileManager> Make(const std::string& name, int64_t maxPart = -1) {
  return std::make_unique<TPageFileManager>(name, fmCreate, "", "", "", false, 4096, 8, maxPart);
}

// Reopens an existing container with no password and not in memory; the -1 part size means the
// limit stored on disk is used, as the chain tests confirm.
std::unique_ptr<TPageFileManager> OpenRW(const std::string& name, uint16_t mode = fmOpenReadWrite) {
  return std::make_unique<TPageFileManager>(name, mode, "", "", "", false, 4096, 8, -1);
}

// The message thrown both when the container header fails its checksum and when it holds
// impossible values.
constexpr char kCorrupted[] =
    "TSingleFileSystem.LoadHeader - Invalid SFS file, header is corrupted.";

TEST(Checksums, KnownValues) {
  EXPECT_EQ(CountCRC("123456789", 9, 1), 0xBB3Du);
  const uint8_t words[] = {1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF};
  // The twelve bytes hold the little-endian words 1, 2 and 4; with 0 as the third argument the
  // result is 7.
  EXPECT_EQ(CountCRC(words, 12, 0), 7u);
  EXPECT_EQ(CountCRC(words, 14, 0), 7u);  // trailing bytes are not covered
  EXPECT_EQ(CountCRC(words, 12, 2), 0u);
  EXPECT_TRUE(CheckCRC(words, 12, 5, 12345));
  EXPECT_FALSE(CheckCRC(words, 12, 0, 6));
}

TEST(PageFile, NewContainerHasTheFixedHeaderBytes) {
  TempDir dir;
  const auto name = dir.File("New.qvc");
  Make(name).reset();
  auto bytes = ReadAll(name);
  // 536 bytes is the 280-byte part header plus the 256-byte container header, with no pages
  // appended yet.
  ASSERT_EQ(bytes.size(), 536u);
  // The container header starts right after the part header.
  const uint8_t* h = bytes.data() + 280;
  // clang-format off
  const uint8_t expected[52] = {
      'A', 'A', 'S', 'F', 'S', 'S', 'G', 'N',
      0, 0, 0, 0,                      // HeaderCRC, checked below
      0xCD, 0xCC, 0x0C, 0x40,          // 2.2
      0x00, 0x10, 0, 0,  8, 0, 0, 0,  1, 0, 0, 0,
      0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      1, 0, 0, 0};
  // clang-format on
  for (int i = 0; i < 52; ++i)
    if (i < 8 || i >= 12) {
      // Bytes 8..11 are skipped because they hold the checksum, which is checked against a
      // recomputation below.
      EXPECT_EQ(h[i], expected[i]) << "byte " << i;
    }
  // Everything in the 256-byte header past the listed fields is zero.
  EXPECT_TRUE(std::all_of(h + 52, h + 256, [](uint8_t b) { return b == 0; }));
  uint32_t crc;
  std::memcpy(&crc, h + 8, 4);
  // The checksum covers the 244 bytes from offset 12 to the end of the header.
  EXPECT_EQ(crc, CountCRC(h + 12, 244, 0));
}

TEST(PageFile, EveryHeaderByteIsCovered) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  Make(name).reset();
  const auto good = ReadAll(name);
  // Flipping a single bit anywhere in the checksummed range must make the open fail; the first 12
  // bytes are outside this loop.
  for (int i = 12; i < 256; ++i) {
    auto bad = good;
    bad[280 + i] ^= 0x01;
    WriteAll(name, bad);
    ASSERT_EQ(ErrorOf([&] { OpenRW(name); }), kCorrupted) << "byte " << i;
  }
}

// A changed version field passes once the checksum is recomputed, and open keeps the value as
// read.
TEST(PageFile, VersionIsNotChecked) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  Make(name).reset();
  auto image = ReadAll(name);
  const float v = 9.5f;
  std::memcpy(image.data() + 280 + 12, &v, 4);
  const uint32_t crc = CountCRC(image.data() + 280 + 12, 244, 0);
  std::memcpy(image.data() + 280 + 8, &crc, 4);
  WriteAll(name, image);
  EXPECT_EQ(OpenRW(name)->Header.Version, 9.5f);
}

// Values that feed divisions, buffers and loops are refused on open even
// when the checksum fits.
TEST(PageFile, ImpossibleHeaderValuesAreCorrupt) {
  // offset is relative to the start of the container header; value overwrites the 32-bit field
  // there.
  struct Case {
    const char* label;
    int offset;
    int32_t value;
  };
  const Case cases[] = {
      {"page size below the minimum", 16, 1024},
      {"page size zero", 16, 0},
      {"page size huge", 16, 0x7FFFFFFF},
      {"extent of no pages", 20, 0},
      {"negative extent", 20, -8},
      {"first extent at page 0", 24, 0},
      {"first extent past the end", 24, 50},
      {"negative GAM count", 28, -1},
      {"negative PFS count", 32, -1},
      {"negative directory pages", 36, -1},
      {"directory records without pages", 44, 1},
      {"negative records", 44, -3},
      {"no pages at all", 48, 0},
      {"negative page count", 48, -100},
  };
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    auto pf = Make(name);
    // The container then has 9 pages, so a first extent at page 50 lies past its end.
    ASSERT_TRUE(pf->AppendPages(8));
  }
  const auto good = ReadAll(name);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto image = good;
    std::memcpy(image.data() + 280 + c.offset, &c.value, 4);
    // With a matching checksum, only the range checks can be the reason the open is refused.
    const uint32_t crc = CountCRC(image.data() + 280 + 12, 244, 0);
    std::memcpy(image.data() + 280 + 8, &crc, 4);
    WriteAll(name, image);
    EXPECT_EQ(ErrorOf([&] { OpenRW(name); }), kCorrupted);
  }
}

TEST(PageFile, OpenAndCreateErrors) {
  TempDir dir;
  const auto missing = dir.File("none.qvc");
  // A missing file names its full path in the message.
  EXPECT_EQ(ErrorOf([&] { OpenRW(missing); }), "File '" + missing + "' not found");
  WriteAll(dir.File("text.qvc"), std::vector<uint8_t>(600, 'q'));
  // 600 bytes of text fail the part-header check, which gives a different message from kCorrupted.
  EXPECT_EQ(ErrorOf([&] { OpenRW(dir.File("text.qvc")); }), "File text.qvc has corrupted header.");
  // Page sizes below 2048 and extents of zero pages are refused when creating.
  EXPECT_EQ(
      ErrorOf([&] { TPageFileManager(dir.File("a"), fmCreate, "", "", "", false, 1024, 8, -1); }),
      "TPageFileManager.Create - page size should be >= 2048bytes .");
  EXPECT_EQ(
      ErrorOf([&] { TPageFileManager(dir.File("a"), fmCreate, "", "", "", false, 4096, 0, -1); }),
      "TPageFileManager.Create - extent page count should be >= 1 Page.");
  // A part header with a cut-off container header behind it.
  std::vector<uint8_t> partOnly(280, 0);
  std::memcpy(partOnly.data(), "AAMVHFSS", 8);
  // The part header claims a huge size, but only 120 bytes follow it, so reading the container
  // header fails in the stream layer.
  const int64_t size = 2147483647;
  std::memcpy(partOnly.data() + 8, &size, 8);
  partOnly.resize(400, 0);
  WriteAll(dir.File("half.qvc"), partOnly);
  EXPECT_EQ(ErrorOf([&] { OpenRW(dir.File("half.qvc")); }),
            "TSFSHugeFile.ReadBuffer - Stream read error");
}

TEST(PageFile, AppendPagesGrowsByWholePages) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  auto pf = Make(name);
  ASSERT_TRUE(pf->AppendPages(8));
  // Eight appended pages plus page 0 give 9*4096 bytes; GetSize leaves out the part header.
  EXPECT_EQ(pf->GetSFSFile().GetSize(), 9 * 4096);
  EXPECT_EQ(pf->Header.TotalPageCount, 9);
  pf.reset();
  // TotalPageCount is saved in the header and survives a reopen.
  EXPECT_EQ(OpenRW(name)->Header.TotalPageCount, 9);
}

TEST(PageFile, ChecksumCoversOnlyTheWrittenLength) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  auto pf = Make(name);
  ASSERT_TRUE(pf->AppendPages(8));
  // The last argument of WritePage and ReadPage is a data length: -1 covers all 4064 data bytes
  // and 0 only the page header.
  TFFPage dirPage, mapPage, oddPage;
  for (TFFPage* p : {&dirPage, &mapPage, &oddPage}) pf->AllocPageBuffer(*p);
  dirPage.PageType = ptDirectory;
  mapPage.PageType = ptFileMap;
  mapPage.NextPageNo = 5;
  oddPage.PageType = ptFileData;
  auto fill = Pattern(4064, 9);
  // All three pages carry the same data, so only the written length differs between them.
  for (TFFPage* p : {&dirPage, &mapPage, &oddPage}) std::memcpy(p->pData, fill.data(), 4064);
  ASSERT_TRUE(pf->WritePage(dirPage, 1, 3584));
  ASSERT_TRUE(pf->WritePage(mapPage, 2, -1));
  ASSERT_TRUE(pf->WritePage(oddPage, 3, 4062));
  pf.reset();

  auto image = ReadAll(name);
  // Each offset skips the part header, n whole pages and the 32-byte page header to reach page n's
  // data.
  const size_t data1 = 280 + 4096 + 32, data2 = 280 + 2 * 4096 + 32, data3 = 280 + 3 * 4096 + 32;
  // Byte 3600 lies beyond the 3584 bytes checksummed for page 1 and byte 4063 beyond the 4062 for
  // page 3, so both go unnoticed; byte 100 of page 2 lies inside its full-length checksum.
  image[data1 + 3600] ^= 0xFF;
  image[data2 + 100] ^= 0xFF;
  image[data3 + 4063] ^= 0xFF;
  WriteAll(name, image);

  pf = OpenRW(name);
  TFFPage page;
  pf->AllocPageBuffer(page);
  // Reading with the length used for writing checks only that many data bytes.
  EXPECT_TRUE(pf->ReadPage(page, 1, 3584));
  EXPECT_EQ(page.PageType, ptDirectory);
  EXPECT_FALSE(pf->ReadPage(page, 2, -1));
  EXPECT_EQ(pf->LastError, errPageChecksum);
  EXPECT_TRUE(pf->ReadPage(page, 2, 0));  // header alone: nothing is verified
  EXPECT_EQ(pf->LastError, 0);
  EXPECT_EQ(page.NextPageNo, 5);
  EXPECT_EQ(page.PageType, ptFileMap);
  EXPECT_TRUE(pf->ReadPage(page, 3, 4062));
}

TEST(PageFile, ShortAndMissingPages) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    auto pf = Make(name);
    ASSERT_TRUE(pf->AppendPages(8));
  }
  auto image = ReadAll(name);
  image.resize(280 + 8 * 4096 + 20);  // page 8 keeps 20 header bytes
  WriteAll(name, image);
  auto pf = OpenRW(name);
  TFFPage page;
  pf->AllocPageBuffer(page);
  // With the page header cut to 20 of its 32 bytes, the header read fails before any data is read.
  EXPECT_FALSE(pf->ReadPage(page, 8, -1));
  EXPECT_EQ(pf->LastError, errPageHeaderRead);
  EXPECT_TRUE(pf->ReadPage(page, 7, -1));  // a zero-filled page checks out
  EXPECT_EQ(pf->LastError, 0);
  // Page 7 now keeps its 32-byte header and 68 data bytes, so the header reads and the data read
  // fails.
  image.resize(280 + 7 * 4096 + 100);
  WriteAll(name, image);
  pf.reset();  // a second writable open would be refused
  pf = OpenRW(name);
  EXPECT_FALSE(pf->ReadPage(page, 7, -1));
  EXPECT_EQ(pf->LastError, errPageDataRead);
  // A page wholly past the end throws from the stream layer instead of setting LastError.
  EXPECT_EQ(ErrorOf([&] { pf->ReadPage(page, 50, -1); }), "TSFSHugeFile.Read - Stream read error.");
  // A page without a data buffer is refused with an exception.
  page.pData = nullptr;
  EXPECT_EQ(ErrorOf([&] { pf->ReadPage(page, 1, -1); }),
            "TPageFileManager.ReadPage - pData is nil.");
}

TEST(PageFile, PagesStraddlingPartFilesSurviveGrowthShrinkAndReopen) {
  TempDir dir;
  const auto name = dir.File("Chain.qvc");
  constexpr int kPages = 40;
  {
    auto pf = Make(name, 5000);  // 4720 data bytes a part: most pages straddle two parts
    ASSERT_TRUE(pf->AppendPages(kPages));
    TFFPage page;
    pf->AllocPageBuffer(page);
    page.PageType = ptFileData;
    for (int n = 1; n <= kPages; ++n) {
      auto data = Pattern(4064, n);
      std::memcpy(page.pData, data.data(), 4064);
      page.NextPageNo = n + 1;
      ASSERT_TRUE(pf->WritePage(page, n, -1)) << n;
    }
    // 41 pages of 4096 bytes at 4720 data bytes a part need well over 30 part files.
    EXPECT_GT(pf->GetSFSFile().PartCount(), 30u);
  }
  // Reopens and checks every page's chain link and data; the part size is read back from disk,
  // since OpenRW passes -1.
  auto verify = [&](int pages) -> std::unique_ptr<TPageFileManager> {
    auto pf = OpenRW(name);
    EXPECT_EQ(pf->GetSFSFile().GetMaxPartSize(), 5000);
    TFFPage page;
    pf->AllocPageBuffer(page);
    for (int n = 1; n <= pages; ++n) {
      EXPECT_TRUE(pf->ReadPage(page, n, -1)) << n;
      EXPECT_EQ(page.NextPageNo, n + 1);
      auto data = Pattern(4064, n);
      EXPECT_EQ(std::memcmp(page.pData, data.data(), 4064), 0) << n;
    }
    return pf;
  };
  {
    auto pf = verify(kPages);
    pf->GetSFSFile().SetSize(int64_t{21} * 4096);  // cut the tail, as the allocator does
    pf->Header.TotalPageCount = 21;
    // Without saving the header the smaller page count would not survive the reopen below.
    pf->SaveSFHeader();
  }
  auto pf = verify(20);
  EXPECT_EQ(pf->GetSFSFile().GetSize(), 21 * 4096);
  const auto parts = static_cast<int>(pf->GetSFSFile().PartCount());
  pf.reset();
  // Part files take the base name plus an index; the one that would follow the last kept part must
  // be gone after shrinking.
  EXPECT_FALSE(std::filesystem::exists(name + std::to_string(parts)));
}

TEST(PageFile, ReadOnlyContainerNeverWrites) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    auto pf = Make(name);
    ASSERT_TRUE(pf->AppendPages(8));
  }
  const auto before = ReadAll(name);
  // Opened read-only; every write attempt below must leave the file bytes unchanged.
  auto pf = OpenRW(name, fmOpenRead);
  TFFPage page;
  pf->AllocPageBuffer(page);
  pf->Header.DirItemCount = 1;
  // SaveSFHeader on a read-only container writes nothing, as the final byte comparison shows.
  pf->SaveSFHeader();
  // The refused write is reported as errPageHeaderWrite.
  EXPECT_FALSE(pf->WritePage(page, 3, -1));
  EXPECT_EQ(pf->LastError, errPageHeaderWrite);
  EXPECT_FALSE(pf->AppendPages(8));
  pf.reset();
  EXPECT_EQ(ReadAll(name), before);
}

TEST(PageFile, PasswordsAndCiphersAreRefused) {
  TempDir dir;
  // Any non-empty password makes construction throw.
  EXPECT_THROW(TPageFileManager(dir.File("p"), fmCreate, "secret", "", "", false, 4096, 8, -1),
               ESFSError);
  auto pf = Make(dir.File("c"));
  ASSERT_TRUE(pf->AppendPages(8));
  TFFPage page;
  pf->AllocPageBuffer(page);
  // Encryption type 1 is refused with errPageEncode and a false result, while an unknown type
  // throws.
  page.EncryptionType = 1;
  EXPECT_FALSE(pf->WritePage(page, 2, -1));
  EXPECT_EQ(pf->LastError, errPageEncode);
  page.EncryptionType = 7;
  EXPECT_EQ(ErrorOf([&] { pf->WritePage(page, 2, -1); }),
            "TPageFileManager.EncodeBuffer - Unknown encryption type");
}

// Fills pages 1..pages with a pattern seeded by the page number, sized by the manager's page data
// size so it works for any page size.
void WritePatternPages(TPageFileManager& pf, int pages) {
  TFFPage page;
  pf.AllocPageBuffer(page);
  page.PageType = ptFileData;
  for (int n = 1; n <= pages; ++n) {
    const auto data = Pattern(pf.GetPageDataSize(), n);
    std::memcpy(page.pData, data.data(), data.size());
    ASSERT_TRUE(pf.WritePage(page, n, -1)) << n;
  }
}

// Counterpart of WritePatternPages; stops at the first page that fails to read.
void ExpectPatternPages(TPageFileManager& pf, int pages) {
  TFFPage page;
  pf.AllocPageBuffer(page);
  for (int n = 1; n <= pages; ++n) {
    ASSERT_TRUE(pf.ReadPage(page, n, -1)) << n;
    const auto data = Pattern(pf.GetPageDataSize(), n);
    EXPECT_EQ(std::memcmp(page.pData, data.data(), data.size()), 0) << n;
  }
}

TEST(PageFile, LoadRenameAndDeleteGoThroughTheChain) {
  TempDir dir;
  std::vector<uint8_t> image;
  {
    auto pf = Make(dir.File("Source.qvc"), 5000);
    ASSERT_TRUE(pf->AppendPages(4));
    WritePatternPages(*pf, 4);
    TMemoryStream stream;
    pf->GetSFSFile().SaveToStream(stream);
    image = stream.Bytes();
  }
  // The target has smaller pages than the image: its page buffer must follow.
  const auto name = dir.File("Target.qvc");
  // 2048-byte pages and 3000-byte parts differ on purpose from the source's 4096 and 5000.
  auto pf = std::make_unique<TPageFileManager>(name, fmCreate, "", "", "", false, 2048, 8, 3000);
  // A snapshot to show that failed loads leave the target's disk bytes untouched.
  const auto before = ReadAll(name);
  auto damaged = image;
  damaged[280 + 20] ^= 1;  // ExtentPageCount, under the checksum
  TMemoryStream damagedStream(damaged);
  EXPECT_EQ(ErrorOf([&] { pf->LoadFromStream(damagedStream); }), kCorrupted);
  TMemoryStream junk(std::vector<uint8_t>(600, 'j'));
  EXPECT_EQ(ErrorOf([&] { pf->LoadFromStream(junk); }),
            "TSFSHugeFile.LoadFromStream - header corrupted or this is not SFS file.");
  // After both failures the target keeps its own page size.
  EXPECT_EQ(pf->Header.PageSize, 2048);
  EXPECT_EQ(ReadAll(name), before);

  TMemoryStream stream(image);
  pf->LoadFromStream(stream);
  // A successful load adopts the image's page size and page count but keeps the target's part
  // size.
  EXPECT_EQ(pf->Header.PageSize, 4096);
  EXPECT_EQ(pf->Header.TotalPageCount, 5);
  EXPECT_EQ(pf->GetSFSFile().GetMaxPartSize(), 3000);
  // 5 pages of 4096 bytes at 2720 data bytes a part need 8 parts.
  EXPECT_GT(pf->GetSFSFile().PartCount(), 6u);
  ExpectPatternPages(*pf, 4);
  // The target was created on disk, so turning in-memory off leaves it there.
  pf->SetInMemory(false);
  EXPECT_FALSE(pf->GetInMemory());

  ASSERT_TRUE(pf->RenameFile(dir.File("Renamed.qvc")));
  EXPECT_EQ(pf->GetFileName(), dir.File("Renamed.qvc"));
  EXPECT_FALSE(std::filesystem::exists(name));
  ASSERT_TRUE(pf->AppendPages(8));  // grows under the new name
  pf.reset();
  pf = OpenRW(dir.File("Renamed.qvc"));
  // 5 loaded pages plus 8 appended after the rename.
  EXPECT_EQ(pf->Header.TotalPageCount, 13);
  ExpectPatternPages(*pf, 4);
  EXPECT_TRUE(pf->DeleteFile());
  pf.reset();
  // DeleteFile removed every part of the renamed container, so only the source's files remain.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
    EXPECT_EQ(entry.path().filename().string().rfind("Source.qvc", 0), 0u) << entry.path();
}

TEST(PageFile, InMemoryPageFileMovesToDiskAndBack) {
  TempDir dir;
  const auto name = dir.File("Mem.qvc");
  // Created in memory with 5000-byte parts, so nothing is written to the directory yet.
  auto pf = std::make_unique<TPageFileManager>(name, fmCreate, "", "", "", true, 4096, 8, 5000);
  ASSERT_TRUE(pf->AppendPages(6));
  WritePatternPages(*pf, 6);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
  EXPECT_GT(pf->DiskFree(), 0);
  pf->SetInMemory(false);
  EXPECT_FALSE(pf->GetInMemory());
  // 7 pages of 4096 bytes at 4720 data bytes a part need 7 parts, so the part with index 5 exists.
  EXPECT_TRUE(std::filesystem::exists(name + "5"));
  pf->SetInMemory(true);
  EXPECT_TRUE(pf->GetInMemory());
  EXPECT_TRUE(pf->DeleteFile());  // frees the memory parts only
  EXPECT_EQ(pf->GetSFSFile().PartCount(), 0u);
  pf.reset();
  // The disk copy written by SetInMemory(false) still holds every page after the memory parts are
  // freed.
  ExpectPatternPages(*OpenRW(name), 6);
}

// The container used as a whole in memory, through the general constructor.
int32_t PutFile(TSingleFileSystem& sfs, const std::string& name, const std::vector<uint8_t>& data) {
  // Returns the negative handle when the open fails, else the count FileWrite reports.
  const int32_t h = sfs.FileOpen(name, fmCreate);
  if (h < 0) return h;
  const int32_t put = sfs.FileWrite(h, data.data(), static_cast<int32_t>(data.size()));
  sfs.FileClose(h);
  return put;
}

// Returns an empty vector when the file cannot be opened.
std::vector<uint8_t> GetFile(TSingleFileSystem& sfs, const std::string& name) {
  const int32_t h = sfs.FileOpen(name, fmOpenRead);
  if (h < 0) return {};
  std::vector<uint8_t> data(static_cast<size_t>(sfs.FileGetSize(h)));
  EXPECT_EQ(sfs.FileRead(h, data.data(), static_cast<int32_t>(data.size())),
            static_cast<int32_t>(data.size()));
  sfs.FileClose(h);
  return data;
}

TEST(InMemoryContainer, WorksEndToEndAndTouchesTheDiskOnlyWhenMovedThere) {
  TempDir dir;
  const auto name = dir.File("Mem.qvc");
  const auto big = Pattern(40000, 1);
  const auto small = Pattern(300, 2);
  {
    // The whole file system is created in memory with 5000-byte parts.
    TSingleFileSystem sfs(name, fmCreate, true, "", "", "", sfsNone, 4096, 8, 5000);
    ASSERT_TRUE(sfs.ForceDirectories("\\HTML\\"));
    ASSERT_EQ(PutFile(sfs, "\\HTML\\big.bin", big), 40000);
    ASSERT_EQ(PutFile(sfs, "small.bin", small), 300);
    EXPECT_EQ(GetFile(sfs, "\\HTML\\big.bin"), big);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
    sfs.SetInMemory(false);
    EXPECT_TRUE(sfs.GetInMemory());  // the flag given to the constructor stays
    EXPECT_FALSE(TSFSTestAccess::PageFile(sfs).GetInMemory());
    EXPECT_TRUE(std::filesystem::exists(name + "1"));
    ASSERT_EQ(PutFile(sfs, "late.bin", small), 300);  // straight to disk now
  }
  {
    // Reopened from disk with default settings; all three files read back, including the one
    // written after the move.
    TSingleFileSystem sfs(name, fmOpenReadWrite);
    EXPECT_EQ(GetFile(sfs, "\\HTML\\big.bin"), big);
    EXPECT_EQ(GetFile(sfs, "small.bin"), small);
    EXPECT_EQ(GetFile(sfs, "late.bin"), small);
  }
  // Opened into memory, changes stay there and are dropped with the object.
  std::map<std::string, std::vector<uint8_t>> before;
  // Snapshot of every file in the directory, keyed by path.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
    before[entry.path().string()] = ReadAll(entry.path().string());
  {
    // Opened from disk into memory, with the part size taken from the file.
    TSingleFileSystem sfs(name, fmOpenReadWrite, true, "", "", "", sfsNone, 4096, 8, -1);
    EXPECT_TRUE(TSFSTestAccess::PageFile(sfs).GetInMemory());
    EXPECT_TRUE(sfs.DeleteFile("\\HTML\\big.bin"));
    ASSERT_EQ(PutFile(sfs, "new.bin", big), 40000);
    EXPECT_EQ(GetFile(sfs, "new.bin"), big);
  }
  std::map<std::string, std::vector<uint8_t>> after;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
    after[entry.path().string()] = ReadAll(entry.path().string());
  // The deletion and the new file were never written back to disk.
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace qv
