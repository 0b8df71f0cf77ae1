#include "SFSFileCtrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "SFSErrors.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::Pattern;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

constexpr int64_t kSmallPart = 1000;  // 720 data bytes a part
constexpr int64_t kSmallData = kSmallPart - kPartHeaderSize;

std::vector<uint8_t> ReadChain(TSFSHugeFile& f) {
  std::vector<uint8_t> out(static_cast<size_t>(f.GetSize()));
  f.Seek(soBeginning, 0);
  EXPECT_EQ(f.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  return out;
}

std::string NextName(const std::string& path, int64_t at = 0) {
  auto bytes = ReadAll(path);
  return std::string(reinterpret_cast<const char*>(bytes.data() + at + 16));
}

int64_t HeaderMaxPartSize(const std::string& path) {
  auto bytes = ReadAll(path);
  int64_t v;
  std::memcpy(&v, bytes.data() + 8, 8);
  return v;
}

TEST(HugeFile, NewChainTakesTheDefaultPartSize) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.Open(true, false));
  f.Close();
  EXPECT_EQ(std::filesystem::file_size(name), 280u);
  EXPECT_EQ(HeaderMaxPartSize(name), 2147483647);
  auto bytes = ReadAll(name);
  EXPECT_EQ(std::memcmp(bytes.data(), "AAMVHFSS", 8), 0);
  EXPECT_TRUE(std::all_of(bytes.begin() + 16, bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(HugeFile, RejectsTooSmallParts) {
  TempDir dir;
  try {
    TSFSHugeFile f(dir.File("x"), false, false, false, 379);
    FAIL();
  } catch (const ESFSError& e) {
    EXPECT_STREQ(e.what(), "File part size is too small. Minimal part size is 380");
  }
  EXPECT_NO_THROW(TSFSHugeFile(dir.File("x"), false, false, false, 380));
}

TEST(HugeFile, ChainGrowsShrinksAndReopensWithTheSameBytes) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto data = Pattern(3 * kSmallData + 123, 7);
  {
    TSFSHugeFile f(name, false, true, false, kSmallPart);
    ASSERT_TRUE(f.Open(true, false));
    // Writes in uneven pieces so that several straddle part boundaries.
    for (size_t at = 0; at < data.size(); at += 333) {
      const auto n = static_cast<int32_t>(std::min<size_t>(333, data.size() - at));
      ASSERT_EQ(f.Write(data.data() + at, n), n);
    }
    EXPECT_EQ(f.PartCount(), 4u);
    EXPECT_EQ(f.GetSize(), static_cast<int64_t>(data.size()));
  }
  EXPECT_EQ(std::filesystem::file_size(name), static_cast<uintmax_t>(kSmallPart));
  EXPECT_EQ(std::filesystem::file_size(name + "1"), static_cast<uintmax_t>(kSmallPart));
  EXPECT_EQ(std::filesystem::file_size(name + "3"), static_cast<uintmax_t>(280 + 123));
  EXPECT_EQ(NextName(name), "Coll.qvc1");
  EXPECT_EQ(NextName(name + "1"), "Coll.qvc2");
  EXPECT_EQ(NextName(name + "3"), "");
  {
    TSFSHugeFile f(name, false, true, false, -1);
    ASSERT_TRUE(f.Open(false, false));
    EXPECT_EQ(f.GetMaxPartSize(), kSmallPart);  // the stored size wins
    EXPECT_EQ(ReadChain(f), data);
    f.SetSize(kSmallData - 10);
    EXPECT_EQ(f.PartCount(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(name + "1"));
  EXPECT_FALSE(std::filesystem::exists(name + "2"));
  EXPECT_EQ(NextName(name), "");
  {
    TSFSHugeFile f(name, false, true, false, -1);
    ASSERT_TRUE(f.Open(false, false));
    EXPECT_EQ(ReadChain(f), std::vector<uint8_t>(data.begin(), data.begin() + kSmallData - 10));
    f.SetSize(kSmallData);  // ends on a part boundary: an extra part of header only
    EXPECT_EQ(f.PartCount(), 2u);
  }
  EXPECT_EQ(std::filesystem::file_size(name), static_cast<uintmax_t>(kSmallPart));
  EXPECT_EQ(std::filesystem::file_size(name + "1"), 280u);
  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.Open(false, false));
  EXPECT_EQ(f.GetSize(), kSmallData);
}

TEST(HugeFile, SkipsPartNamesThatAreTaken) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  WriteAll(name + "1", {'m', 'i', 'n', 'e'});
  TSFSHugeFile f(name, false, true, false, kSmallPart);
  ASSERT_TRUE(f.Open(true, false));
  f.SetSize(kSmallData + 5);
  EXPECT_EQ(f.PartFileName(1), name + "2");
  f.Close();
  EXPECT_EQ(NextName(name), "Coll.qvc2");
  EXPECT_EQ(ReadAll(name + "1"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
}

TEST(HugeFile, BrokenChainOpensWithWhatIsLeft) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  {
    TSFSHugeFile f(name, false, true, false, kSmallPart);
    ASSERT_TRUE(f.Open(true, false));
    f.SetSize(2 * kSmallData + 10);
  }
  std::filesystem::remove(name + "1");
  TSFSHugeFile strict(name, false, false, false, -1);
  EXPECT_FALSE(strict.Open(false, false));
  TSFSHugeFile lenient(name, false, false, false, -1);
  ASSERT_TRUE(lenient.Open(false, true));
  EXPECT_EQ(lenient.GetSize(), kSmallData);
}

TEST(HugeFile, RefusesAFileWithoutTheSignature) {
  TempDir dir;
  const auto name = dir.File("plain.txt");
  WriteAll(name, std::vector<uint8_t>(300, 'x'));
  TSFSHugeFile f(name, false, false, false, -1);
  EXPECT_FALSE(f.Open(false, true));
}

TEST(HugeFile, CreateOverATextFileReplacesItAlone) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  WriteAll(dir.File("victim"), {'v'});
  std::vector<uint8_t> text(300, 'a');
  std::memcpy(text.data() + 16, "victim", 7);  // a name where a part header would hold one
  WriteAll(name, text);
  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.Open(true, false));
  f.Close();
  EXPECT_EQ(std::filesystem::file_size(name), 280u);
  EXPECT_TRUE(std::filesystem::exists(dir.File("victim")));
}

// Next-part names come from disk: a crafted container must not reach files
// outside its folder, nor loop, nor delete what is not one of its parts.
TEST(HugeFile, NextPartNamesFromDiskAreCheckedOnOpenAndCreate) {
  struct Case {
    const char* label;
    std::vector<uint8_t> name;  // the 261-byte field's content
    bool victimIsPart;          // the named file carries a part header
  };
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const std::vector<Case> cases = {
      {"parent folder", bytes(std::string("../victim")), true},
      {"absolute path", bytes(std::string("/tmp/qv-never-there")), true},
      {"sub folder", bytes(std::string("sub/victim")), true},
      {"backslash", bytes(std::string("sub\\victim")), true},
      {"dot dot", bytes(std::string("..")), true},
      {"empty before a name", bytes(std::string("\0victim", 7)), true},
      {"not terminated", std::vector<uint8_t>(kPartNameSize, 'v'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::filesystem::create_directories(dir.Path / "in" / "sub");
    const auto name = dir.File("in/Coll.qvc");
    {
      TSFSHugeFile f(name, false, true, false, kSmallPart);
      ASSERT_TRUE(f.Open(true, false));
      f.SetSize(kSmallData);
    }
    std::filesystem::remove(name + "1");
    // A file with a valid part header wherever the crafted name could lead.
    std::vector<uint8_t> part(280, 0);
    std::memcpy(part.data(), "AAMVHFSS", 8);
    int64_t big = kSmallPart;
    std::memcpy(part.data() + 8, &big, 8);
    WriteAll(dir.File("victim"), part);
    WriteAll(dir.File("in/sub/victim"), part);
    auto image = ReadAll(name);
    std::memset(image.data() + 16, 0, kPartNameSize);
    std::memcpy(image.data() + 16, c.name.data(), c.name.size());
    WriteAll(name, image);

    TSFSHugeFile reader(name, false, false, false, -1);
    EXPECT_FALSE(reader.Open(false, true));
    TSFSHugeFile creator(name, false, true, false, -1);
    ASSERT_TRUE(creator.Open(true, false));
    creator.Close();
    EXPECT_TRUE(std::filesystem::exists(dir.File("victim")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("in/sub/victim")));
  }
}

TEST(HugeFile, AChainThatNamesAPartTwiceIsCorrupt) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  {
    TSFSHugeFile f(name, false, true, false, kSmallPart);
    ASSERT_TRUE(f.Open(true, false));
    f.SetSize(2 * kSmallData + 10);
  }
  auto part2 = ReadAll(name + "2");
  std::memcpy(part2.data() + 16, "Coll.qvc1", 10);  // 1 -> 2 -> 1 -> ...
  part2.resize(kSmallPart);
  WriteAll(name + "2", part2);
  TSFSHugeFile f(name, false, false, false, -1);
  EXPECT_FALSE(f.Open(false, true));
  TSFSHugeFile creator(name, false, true, false, -1);
  EXPECT_TRUE(creator.Open(true, false));  // deleting the old chain ends too
  EXPECT_FALSE(std::filesystem::exists(name + "1"));
  EXPECT_FALSE(std::filesystem::exists(name + "2"));
}

TEST(HugeFile, CreateKeepsLaterFilesThatAreNotParts) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  {
    TSFSHugeFile f(name, false, true, false, kSmallPart);
    ASSERT_TRUE(f.Open(true, false));
    f.SetSize(kSmallData + 10);
  }
  WriteAll(name + "1", std::vector<uint8_t>(400, 'u'));  // replaced by a user's file
  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.Open(true, false));
  EXPECT_EQ(std::filesystem::file_size(name + "1"), 400u);
}

TEST(HugeFile, StoredPartSizeBelowTheMinimumIsCorrupt) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  for (int64_t bad : {int64_t{0}, int64_t{-5}, int64_t{281}, int64_t{379}}) {
    {
      TSFSHugeFile f(name, false, true, false, kSmallPart);
      ASSERT_TRUE(f.Open(true, false));
      f.SetSize(10);
    }
    auto image = ReadAll(name);
    std::memcpy(image.data() + 8, &bad, 8);
    WriteAll(name, image);
    TSFSHugeFile f(name, false, false, false, -1);
    EXPECT_FALSE(f.Open(false, true)) << bad;
  }
}

TEST(HugeFile, SeekReadAndWriteAtTheEdges) {
  TempDir dir;
  TSFSHugeFile f(dir.File("c"), false, true, false, kSmallPart);
  ASSERT_TRUE(f.Open(true, false));
  const auto data = Pattern(100, 1);
  ASSERT_EQ(f.Write(data.data(), 100), 100);
  EXPECT_THROW(f.Seek(soBeginning, -1), ESFSError);
  f.Seek(soEnd, 0);
  uint8_t buf[10];
  EXPECT_EQ(f.Read(buf, 10), 0);
  f.Seek(soBeginning, 101);
  try {
    f.Read(buf, 1);
    FAIL();
  } catch (const ESFSError& e) {
    EXPECT_STREQ(e.what(), "TSFSHugeFile.Read - Stream read error.");
  }
  f.Seek(soEnd, 10);
  ASSERT_EQ(f.Write(data.data(), 5), 5);
  EXPECT_EQ(f.GetSize(), 115);
  f.Seek(soBeginning, 100);
  uint8_t gap[15];
  ASSERT_EQ(f.Read(gap, 15), 15);
  EXPECT_TRUE(std::all_of(gap, gap + 10, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::memcmp(gap + 10, data.data(), 5), 0);
  EXPECT_THROW(f.ReadBuffer(buf, 10), ESFSError);
}

TEST(HugeFile, FindsTheContainerBehindAStub) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto data = Pattern(3000, 3);
  {
    TSFSHugeFile f(name, false, true, false, -1);
    ASSERT_TRUE(f.Open(true, false));
    f.WriteBuffer("AASFSSGN", 8);
    f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  // A stub longer than one scan chunk, with decoys that are not whole headers.
  std::vector<uint8_t> image(70000, 'z');
  std::memcpy(image.data() + 100, "AAMVHFSS", 8);
  std::memcpy(image.data() + 65530, "AAMV", 4);
  const auto chain = ReadAll(name);
  image.insert(image.end(), chain.begin(), chain.end());
  WriteAll(name, image);

  TSFSHugeFile f(name, false, false, false, -1);
  ASSERT_TRUE(f.Open(false, true));
  EXPECT_EQ(f.GetStubSize(), 70000);
  EXPECT_EQ(f.GetSize(), 3008);
  std::vector<uint8_t> back(3000);
  f.Seek(soBeginning, 8);
  f.ReadBuffer(back.data(), 3000);
  EXPECT_EQ(back, data);
}

TEST(HugeFile, ExclusiveOpenShutsOthersOut) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  TSFSHugeFile owner(name, false, true, false, -1);
  ASSERT_TRUE(owner.Open(true, false));
  TSFSHugeFile other(name, true, false, false, -1);
  EXPECT_FALSE(other.Open(false, true));
  owner.Close();
  EXPECT_TRUE(other.Open(false, true));
}

TEST(DiskFile, WriteOfNothingTruncatesAtThePosition) {
  TempDir dir;
  TSFSDiskFile f(dir.File("d"), false, false);
  ASSERT_TRUE(f.Open(true));
  f.WriteBuffer("0123456789", 10);
  f.Seek(soBeginning, 4);
  EXPECT_EQ(f.Write("", 0), 0);
  EXPECT_EQ(f.GetSize(), 4);
  EXPECT_THROW(f.ReadBuffer(nullptr, 1), ESFSError);
}

}  // namespace
}  // namespace qv
