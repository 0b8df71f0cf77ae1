/*
 * Checks the block layer through a container in a temporary directory: Store and Load go through
 * TSFSFileStream, while Raw and PutRaw bypass the block layer so tests can inspect or damage
 * stored header and block words. Cases cover round trips at every level, the byte layout, blocks
 * moving when one grows, rollback after a damaged block, seeks at the 64-bit limit, SetSize both
 * ways, checksum errors, repair of a cut chain, and headers that must read as plain bytes. Offsets
 * below follow a 128-byte file header and 16-byte block headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "SFSCompress.h"
#include "SFSErrors.h"
#include "SFSStreams.h"
#include "Sfspassword.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ErrorOf;

using test::Pattern;
using test::TempDir;

// Text-like content that packs well, mixed with noise that does not.
std::vector<uint8_t> Content(size_t size, uint32_t seed) {
  auto noise = Pattern(size, seed);
  std::vector<uint8_t> v(size);
  const char text[] = "<Picture Title = \"Sunset over the bay\" Comment = \"\"/>\r\n";
  // Every third 4096-byte stretch (bytes 8192 to 12287, 20480 to 24575, and so on) is noise and
  // the rest repeats the text, so files both pack well and carry parts that do not.
  for (size_t i = 0; i < size; ++i)
    v[i] = (i / 4096) % 3 == 2 ? noise[i] : text[i % (sizeof text - 1)];
  return v;
}

// The other three string arguments are left empty; the stream is closed when it leaves scope.
void Store(TSingleFileSystem& sfs, const std::string& name, const std::vector<uint8_t>& bytes,
           TSFSCompressionLevel level) {
  TSFSFileStream s(&sfs, name, fmCreate, "", "", "", level);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The buffer is sized from the length the block layer reports, so a damaged or cut file yields
// only what that layer accepts.
std::vector<uint8_t> Load(TSingleFileSystem& sfs, const std::string& name) {
  TSFSFileStream s(&sfs, name, fmOpenRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
  s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// The stored bytes, without the block layer.
std::vector<uint8_t> Raw(TSingleFileSystem& sfs, const std::string& name) {
  TSFSUserFileStream s(&sfs, name, fmOpenRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
  s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Replaces a stored file's bytes as given, so damaged images can then be opened through
// TSFSFileStream.
void PutRaw(TSingleFileSystem& sfs, const std::string& name, const std::vector<uint8_t>& bytes) {
  TSFSUserFileStream s(&sfs, name, fmCreate);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Reads four bytes in host order, which matches the stored little-endian words on little-endian
// hosts.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(BlockFiles, EveryLevelRoundTripsAcrossReopen) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  const auto data = Content(2 * 1048576 + 12345, 1);
  const TSFSCompressionLevel levels[] = {zlibFastest, zlibNormal,  ppmNormal,  ppmMax, zlibMax,
                                         ppmFastest,  bzipFastest, bzipNormal, bzipMax};
  {
    TSingleFileSystem sfs(name, fmCreate);
    // All nine levels share one container, each file named f plus its level number, before
    // reopening it for reading and writing.
    for (auto level : levels) Store(sfs, "f" + std::to_string(level), data, level);
  }
  TSingleFileSystem sfs(name, fmOpenReadWrite);
  for (auto level : levels) {
    SCOPED_TRACE(static_cast<int>(level));
    const std::string file = "f" + std::to_string(level);
    TSFSFileStream s(&sfs, file, fmOpenRead);
    EXPECT_EQ(s.GetCompressionLevel(), level);
    EXPECT_LT(s.GetPackedSize(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(Load(sfs, file), data);
    const auto raw = Raw(sfs, file);
    // A compressed file starts with the magic, with its level's block size at byte 4 and the level
    // at byte 20.
    EXPECT_EQ(std::memcmp(raw.data(), "AACS", 4), 0);
    EXPECT_EQ(static_cast<int32_t>(U32(raw, 4)), BlockSizeOfLevel(level));
    EXPECT_EQ(raw[20], level);
  }
}

TEST(BlockFiles, OneByteMakesOneBlockRightAfterTheHeader) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  Store(sfs, "one", {42}, zlibFastest);
  const auto raw = Raw(sfs, "one");
  EXPECT_EQ(U32(raw, 12), 1u);           // BlockCount
  EXPECT_EQ(U32(raw, 16), 0x40000000u);  // reserved word
  // The first block header follows the 128-byte file header: packed size at 128, content length 1
  // at 132, the checksum of the stored byte 42 with seed 1 at 136, and a next offset equal to the
  // payload's end, which is also the file's length.
  const uint32_t packed = U32(raw, 128);
  EXPECT_EQ(U32(raw, 132), 1u);  // UnpackedSize
  EXPECT_EQ(U32(raw, 136), CountCRC("\x2a", 1, 1));
  EXPECT_EQ(U32(raw, 140), 144 + packed);
  EXPECT_EQ(raw.size(), 144 + packed);
  EXPECT_EQ(Load(sfs, "one"), std::vector<uint8_t>{42});
}

TEST(BlockFiles, AnEmptyBlockFileReadsEmpty) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  { TSFSFileStream s(&sfs, "empty", fmCreate, "", "", "", bzipNormal); }
  EXPECT_EQ(Raw(sfs, "empty").size(), 128u);
  TSFSFileStream s(&sfs, "empty", fmOpenRead);
  EXPECT_EQ(s.GetCompressionLevel(), bzipNormal);
  EXPECT_EQ(s.GetSize(), 0);
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
}

TEST(BlockFiles, AGrowingMiddleBlockMovesTheBlocksAfterIt) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  const int32_t bs = BlockSizeOfLevel(zlibFastest);
  // Three full blocks plus 500 bytes of one letter pack small, so the noise written into block 1
  // below makes it outgrow its slot.
  std::vector<uint8_t> data(static_cast<size_t>(bs) * 3 + 500, 'a');  // packs tiny
  Store(sfs, "f", data, zlibFastest);
  const auto before = Raw(sfs, "f");
  const auto noise = Pattern(static_cast<size_t>(bs) / 2, 9);
  {
    TSFSFileStream s(&sfs, "f", fmOpenReadWrite);
    s.SetPosition(bs + 1000);
    // Block 1 grows, so blocks 2 and 3 are repacked and moved behind it.
    s.WriteBuffer(noise.data(), static_cast<int32_t>(noise.size()));
    // Then a write past the end that leaves a gap of zeros.
    s.SetPosition(static_cast<int64_t>(data.size()) + 10);
    // Starting 10 past the end, BlockWrite first zero-fills up to this position through
    // BlockSetSize.
    s.WriteBuffer("zz", 2);
  }
  std::copy(noise.begin(), noise.end(), data.begin() + bs + 1000);
  data.resize(data.size() + 10, 0);
  data.push_back('z');
  data.push_back('z');
  EXPECT_GT(Raw(sfs, "f").size(), before.size());
  EXPECT_EQ(Load(sfs, "f"), data);
}

TEST(BlockFiles, AWriteStoppedByADamagedLaterBlockChangesNothing) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  const int32_t bs = BlockSizeOfLevel(zlibFastest);
  const std::vector<uint8_t> data(static_cast<size_t>(bs) * 2 + 500, 'a');
  Store(sfs, "f", data, zlibFastest);
  auto raw = Raw(sfs, "f");
  // Block 0's next offset, at byte 140, is where block 1's header begins; its checksum word is 8
  // bytes in.
  raw[U32(raw, 140) + 8] ^= 0x01;  // block 1's checksum
  PutRaw(sfs, "f", raw);
  const auto noise = Pattern(static_cast<size_t>(bs) / 2, 9);
  TSFSFileStream s(&sfs, "f", fmOpenReadWrite);
  // Block 0 grows, so block 1 must move and is read first.
  s.SetPosition(1000);
  EXPECT_EQ(ErrorOf([&] { s.Write(noise.data(), static_cast<int32_t>(noise.size())); }),
            "TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
  // The failed write leaves position and size as they were, and block 0 still reads back.
  EXPECT_EQ(s.GetPosition(), 1000);
  EXPECT_EQ(s.GetSize(), static_cast<int64_t>(data.size()));
  std::vector<uint8_t> head(100);
  s.SetPosition(0);
  s.ReadBuffer(head.data(), 100);
  EXPECT_EQ(head, std::vector<uint8_t>(100, 'a'));
  // A write reaching into a new block leaves no empty block behind either.
  const std::vector<uint8_t> more(static_cast<size_t>(bs) * 2, 'b');
  // This write reaches a fourth block, so Blocks grows before damaged block 1 is loaded; the
  // rollback drops the added entries and, with nothing written, the stored bytes stay equal to the
  // damaged image.
  s.SetPosition(static_cast<int64_t>(bs) + 100);
  EXPECT_THROW(s.Write(more.data(), static_cast<int32_t>(more.size())), ESFSError);
  EXPECT_EQ(s.GetPosition(), bs + 100);
  EXPECT_EQ(s.GetSize(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(Raw(sfs, "f"), raw);
}

TEST(BlockFiles, SeeksPastThe64BitRangeDoNotOverflow) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  Store(sfs, "f", Content(5000, 4), zlibFastest);
  TSFSFileStream s(&sfs, "f", fmOpenRead);
  // Seeking by INT64_MAX from each origin must not wrap to a negative position, and a memory
  // stream moved that far writes nothing.
  s.Seek(INT64_MAX, soBeginning);
  EXPECT_GE(s.Seek(INT64_MAX, soCurrent), 0);
  EXPECT_GE(s.Seek(INT64_MAX, soEnd), 0);
  uint8_t b = 0;
  TMemoryStream m;
  m.Seek(INT64_MAX, soBeginning);
  m.Seek(1, soCurrent);
  m.Seek(INT64_MAX, soEnd);
  EXPECT_EQ(m.Write(&b, 1), 0);
}

TEST(BlockFiles, SetSizeCutsAndExtends) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  const int32_t bs = BlockSizeOfLevel(zlibNormal);
  const auto data = Content(static_cast<size_t>(bs) * 2, 3);
  Store(sfs, "f", data, zlibNormal);
  {
    TSFSFileStream s(&sfs, "f", fmOpenReadWrite);
    // Cutting to half a block keeps no whole block and repacks block 0 with its first half, so one
    // block of bs / 2 bytes remains.
    s.SetSize(bs / 2);
    EXPECT_EQ(s.GetSize(), bs / 2);
  }
  const auto raw = Raw(sfs, "f");
  EXPECT_EQ(U32(raw, 12), 1u);
  EXPECT_EQ(U32(raw, 132), static_cast<uint32_t>(bs / 2));
  EXPECT_EQ(Load(sfs, "f"), std::vector<uint8_t>(data.begin(), data.begin() + bs / 2));
  {
    TSFSFileStream s(&sfs, "f", fmOpenReadWrite);
    // Growing to bs + 7 fills block 0 up to a full block of zeros after its kept half and appends
    // a block of 7 zero bytes.
    s.SetSize(bs + 7);
  }
  auto grown = std::vector<uint8_t>(data.begin(), data.begin() + bs / 2);
  grown.resize(static_cast<size_t>(bs) + 7, 0);
  EXPECT_EQ(Load(sfs, "f"), grown);
}

TEST(BlockFiles, ABadChecksumIsReportedOnRead) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  Store(sfs, "f", Content(5000, 4), zlibFastest);
  auto raw = Raw(sfs, "f");
  // The payload is untouched, so unpacking and the length check pass and only the checksum
  // comparison in LoadBlock fails.
  raw[136] ^= 0x01;  // the block's checksum
  PutRaw(sfs, "f", raw);
  TSFSFileStream s(&sfs, "f", fmOpenRead);
  uint8_t b;
  EXPECT_EQ(ErrorOf([&] { s.Read(&b, 1); }),
            "TSFSAdvancedFileStream.LoadBlock - decompression crc error.");
}

// Follows the next-offset words to where block 2 starts and cuts the stored bytes 10 bytes into
// its 16-byte header, so LoadHeaders stops there with two complete blocks.
std::vector<uint8_t> ThreeBlocksCutShort(TSingleFileSystem& sfs) {
  const int32_t bs = BlockSizeOfLevel(zlibFastest);
  Store(sfs, "f", Content(static_cast<size_t>(bs) * 3, 5), zlibFastest);
  auto raw = Raw(sfs, "f");
  const uint32_t second = U32(raw, 140);           // block 0's NextBlockOffset
  const uint32_t thirdAt = U32(raw, second + 12);  // block 1's NextBlockOffset
  raw.resize(thirdAt + 10);                        // block 2's header is incomplete
  PutRaw(sfs, "f", raw);
  return raw;
}

TEST(BlockFiles, AChainCutShortIsRepairedOnlyWhereWritingIsAllowed) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  const int32_t bs = BlockSizeOfLevel(zlibFastest);
  const auto content = Content(static_cast<size_t>(bs) * 3, 5);
  std::vector<uint8_t> cut;
  {
    TSingleFileSystem sfs(name, fmCreate);
    cut = ThreeBlocksCutShort(sfs);
    // A reader sees two blocks and changes nothing.
    EXPECT_EQ(Load(sfs, "f"), std::vector<uint8_t>(content.begin(), content.begin() + 2 * bs));
    EXPECT_EQ(Raw(sfs, "f"), cut);
  }
  {
    TSingleFileSystem sfs(name, fmOpenRead);
    // Opened for reading only, the container still yields the two complete blocks.
    EXPECT_EQ(Load(sfs, "f").size(), static_cast<size_t>(bs) * 2);
  }
  const auto image = test::ReadAll(name);
  {
    TSingleFileSystem sfs(name, fmOpenReadWrite);
    // Opening a stream for writing runs the repair: the header count becomes 2 and the stored file
    // is cut where block 2 began.
    TSFSFileStream writer(&sfs, "f", fmOpenReadWrite);
    EXPECT_EQ(writer.GetSize(), 2 * bs);
  }
  TSingleFileSystem sfs(name, fmOpenReadWrite);
  const auto repaired = Raw(sfs, "f");
  EXPECT_EQ(U32(repaired, 12), 2u);
  // After the repair the stored length equals block 1's next offset, the word 12 bytes into its
  // header.
  EXPECT_EQ(repaired.size(), U32(repaired, U32(repaired, 140) + 12));
}

// Files that begin with the magic but do not hold the layout stay plain bytes.
TEST(BlockFiles, ImplausibleHeadersAreReadAsPlainBytes) {
  TempDir dir;
  TSingleFileSystem sfs(dir.File("c.qvc"), fmCreate);
  Store(sfs, "good", Content(3000, 6), zlibFastest);
  const auto good = Raw(sfs, "good");
  struct Case {
    const char* label;
    size_t at;
    uint32_t value;
  };
  // Each case patches one field of a valid image so one check in LoadHeaders fails: block size at
  // 4, level byte at 20, extra header length at 23, block count at 12, and the first block's
  // content length and packed size at 132 and 128.
  const Case cases[] = {
      {"block size of another level", 4, 1048576},  {"level out of range", 20, 12},
      {"negative extra header", 23, 0xFFFFFFF0u},   {"extra header past the end", 23, 100000},
      {"negative block count", 12, 0x80000000u},    {"block count beyond the file", 12, 100000},
      {"content larger than a block", 132, 600000}, {"packed size absurd", 128, 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto raw = good;
    // The level is a single byte, so it is patched alone; every other field is a 4-byte word.
    if (c.at == 20)
      raw[20] = static_cast<uint8_t>(c.value);
    else
      std::memcpy(raw.data() + c.at, &c.value, 4);
    PutRaw(sfs, "bad", raw);
    TSFSFileStream s(&sfs, "bad", fmOpenRead);
    // Falling back to plain bytes gives level sfsNone and the image itself as the content.
    EXPECT_EQ(s.GetCompressionLevel(), sfsNone);
    EXPECT_EQ(Load(sfs, "bad"), raw);
  }
  // A short plain file with the magic is plain too.
  std::vector<uint8_t> small = {'A', 'A', 'C', 'S', 1, 2, 3};
  // Seven bytes are shorter than the header, so the magic alone does not make a block file.
  PutRaw(sfs, "small", small);
  EXPECT_EQ(Load(sfs, "small"), small);
}

}  // namespace
}  // namespace qv
