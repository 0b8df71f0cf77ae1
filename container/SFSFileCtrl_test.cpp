/*
 * Exercises the part chain end to end in a temporary folder: TSFSHugeFile over disk and memory
 * parts, plus TSFSDiskFile and TSFSMemoryFile on their own. Most tests build a chain with
 * 1000-byte parts, so a few hundred bytes already span several parts. They close it by leaving a
 * scope, then reopen it or change its bytes on disk with the raw helpers below and check what
 * open, create, resize, rename, copy and the memory moves do. The helpers read part headers by raw
 * offset: 8 for the maximum part size and 16 for the next part name. One test installs a global
 * disk hook with SetDiskFaults and must clear it again before the hook object dies.
 */
#include "SFSFileCtrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "SFSErrors.h"
#include "SFSOsPosix.h"
#include "SFSStream.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ErrorOf;

using test::Pattern;
using test::ReadAll;
using test::Snapshot;
using test::TempDir;
using test::WriteAll;

// 1000 minus the 280-byte header leaves 720 data bytes a part. For example, 3 * 720 + 123 = 2283
// bytes fill three parts and put 123 bytes in a fourth.
constexpr int64_t kSmallPart = 1000;  // 720 data bytes a part
constexpr int64_t kSmallData = kSmallPart - kPartHeaderSize;

// Sizes the buffer from GetSize and expects a single Read from offset 0 to return every byte, so
// it leaves the chain positioned at its end. The int32_t casts limit it to chains under 2 GiB.
std::vector<uint8_t> ReadChain(TSFSHugeFile& f) {
  std::vector<uint8_t> out(static_cast<size_t>(f.GetSize()));
  f.Seek(soBeginning, 0);
  EXPECT_EQ(f.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  return out;
}

// Reads the NUL-terminated next-part name at offset 16 of the header at `at`. The field of a last
// part is all zero, so this gives "". The `at` argument lets a caller skip a stub.
std::string NextName(const std::string& path, int64_t at = 0) {
  auto bytes = ReadAll(path);
  return std::string(reinterpret_cast<const char*>(bytes.data() + at + 16));
}

// Copies the 8 raw bytes at offset 8 in host byte order, so it matches the stored little-endian
// value only on a little-endian host.
int64_t HeaderMaxPartSize(const std::string& path) {
  auto bytes = ReadAll(path);
  int64_t v;
  std::memcpy(&v, bytes.data() + 8, 8);
  return v;
}

// A closed disk chain of small parts holding data.
void MakeChain(const std::string& name, const std::vector<uint8_t>& data,
               int64_t maxPartSize = kSmallPart) {
  // Writable and exclusive, with create. The destructor at the end of the helper closes every
  // part, so the files are complete when it returns. An ASSERT failure here only leaves the
  // helper.
  TSFSHugeFile f(name, false, true, false, maxPartSize);
  ASSERT_TRUE(f.Open(true, false));
  f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

// A part size of -1 is harmless here because an opened chain takes the size stored in part 0 (see
// the check after the first reopen below). inMemory loads every part into memory instead.
std::vector<uint8_t> ReadChainAt(const std::string& name, bool inMemory = false) {
  TSFSHugeFile f(name, true, false, inMemory, -1);
  EXPECT_TRUE(f.Open(false, false)) << name;
  return ReadChain(f);
}

// Zeroes the whole 261-byte field before copying, so a shorter name keeps no tail of the old one
// and ends at the first zero byte.
void SetNextName(const std::string& path, const std::string& next) {
  auto bytes = ReadAll(path);
  std::memset(bytes.data() + 16, 0, kPartNameSize);
  std::memcpy(bytes.data() + 16, next.data(), next.size());
  WriteAll(path, bytes);
}

// With -1 a new chain takes kDefaultMaxPartSize. An empty chain is part 0 alone: exactly one
// 280-byte header whose name field and padding, bytes 16 to 279, are all zero.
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

// The size is checked in the constructor, not in Open: 379 is one below kMinPartSize and raises
// with the message shown, INT64_MIN raises too, and 380 is accepted.
TEST(HugeFile, RejectsTooSmallParts) {
  TempDir dir;
  try {
    TSFSHugeFile f(dir.File("x"), false, false, false, 379);
    FAIL();
  } catch (const ESFSError& e) {
    EXPECT_STREQ(e.what(), "File part size is too small. Minimal part size is 380");
  }
  EXPECT_THROW(TSFSHugeFile(dir.File("x"), false, false, false, INT64_MIN), ESFSError);
  EXPECT_NO_THROW(TSFSHugeFile(dir.File("x"), false, false, false, 380));
}

// Grows a chain to four parts, shrinks it to one, then grows it to exactly one part's data,
// reopening between steps.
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
  // Every part but the last is exactly 1000 bytes; the last holds its header plus the 123 bytes
  // left over.
  EXPECT_EQ(std::filesystem::file_size(name), static_cast<uintmax_t>(kSmallPart));
  EXPECT_EQ(std::filesystem::file_size(name + "1"), static_cast<uintmax_t>(kSmallPart));
  EXPECT_EQ(std::filesystem::file_size(name + "3"), static_cast<uintmax_t>(280 + 123));
  // Next names are part 0's base name plus the part index, stored without a folder.
  EXPECT_EQ(NextName(name), "Coll.qvc1");
  EXPECT_EQ(NextName(name + "1"), "Coll.qvc2");
  EXPECT_EQ(NextName(name + "3"), "");
  {
    TSFSHugeFile f(name, false, true, false, -1);
    ASSERT_TRUE(f.Open(false, false));
    EXPECT_EQ(f.GetMaxPartSize(), kSmallPart);  // the stored size wins
    EXPECT_EQ(ReadChain(f), data);
    // 710 bytes fit in part 0, so parts 1 to 3 are deleted and part 0's next name is cleared.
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
    // 720 fills part 0's data exactly. The chain still gets part 1, holding only its header, which
    // is why the file checked below is 280 bytes.
    f.SetSize(kSmallData);  // ends on a part boundary: an extra part of header only
    EXPECT_EQ(f.PartCount(), 2u);
  }
  EXPECT_EQ(std::filesystem::file_size(name), static_cast<uintmax_t>(kSmallPart));
  EXPECT_EQ(std::filesystem::file_size(name + "1"), 280u);
  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.Open(false, false));
  EXPECT_EQ(f.GetSize(), kSmallData);
}

// Coll.qvc1 already exists as a user's file, so growing to 725 bytes names part 1 Coll.qvc2 and
// leaves the foreign file byte for byte.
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

// 2 * 720 + 10 = 1450 bytes give three parts. With the middle one removed, a strict open fails;
// one that ignores a broken chain keeps what comes before the gap: part 0 alone, 720 bytes.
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

// 300 bytes of 'x' carry no part signature, so even the lenient open refuses them.
TEST(HugeFile, RefusesAFileWithoutTheSignature) {
  TempDir dir;
  const auto name = dir.File("plain.txt");
  WriteAll(name, std::vector<uint8_t>(300, 'x'));
  TSFSHugeFile f(name, false, false, false, -1);
  EXPECT_FALSE(f.Open(false, true));
}

// The text file has a plausible name at the next-name offset, but it has no part signature. Create
// therefore replaces that file with a bare 280-byte header and never follows the name to "victim".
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
  // One crafted next-part name and whether a valid part header sits where it could lead. Every
  // case here fails one rule of IsPlainPartName.
  struct Case {
    const char* label;
    std::vector<uint8_t> name;  // the 261-byte field's content
    bool victimIsPart;          // the named file carries a part header
  };
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Covers parent and absolute paths, both separators, "..", an empty name with text after its
  // NUL, and a field with no terminator at all.
  const std::vector<Case> cases = {
      {"parent folder", bytes(std::string("../victim")), true},
      {"absolute path", bytes(std::string("/tmp/qv-never-there")), true},
      {"sub folder", bytes(std::string("sub/victim")), true},
      {"backslash", bytes(std::string("sub\\victim")), true},
      {"dot dot", bytes(std::string("..")), true},
      {"empty before a name", bytes(std::string("\0victim", 7)), true},
      {"not terminated", std::vector<uint8_t>(kPartNameSize, 'v'), true},
  };
  // Each case gets a fresh folder, so decoys and tampering never leak between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::filesystem::create_directories(dir.Path / "in" / "sub");
    // The chain lives one folder down, so "../victim" would reach the decoy in the temp root and
    // "sub/victim" the one beside it.
    const auto name = dir.File("in/Coll.qvc");
    {
      TSFSHugeFile f(name, false, true, false, kSmallPart);
      ASSERT_TRUE(f.Open(true, false));
      // Exactly 720 bytes add a header-only part 1. Removing it afterwards means the crafted name
      // is the only thing that could lead anywhere.
      f.SetSize(kSmallData);
    }
    std::filesystem::remove(name + "1");
    // A file with a valid part header wherever the crafted name could lead.
    std::vector<uint8_t> part(280, 0);
    // A header that passes the signature and size checks, so following the crafted name would find
    // something that looks like a genuine part.
    std::memcpy(part.data(), "AAMVHFSS", 8);
    int64_t big = kSmallPart;
    std::memcpy(part.data() + 8, &big, 8);
    WriteAll(dir.File("victim"), part);
    WriteAll(dir.File("in/sub/victim"), part);
    auto image = ReadAll(name);
    std::memset(image.data() + 16, 0, kPartNameSize);
    std::memcpy(image.data() + 16, c.name.data(), c.name.size());
    WriteAll(name, image);

    // Even with broken chains allowed, an unusable name makes part 0 corrupt instead of being
    // treated as the end of the chain.
    TSFSHugeFile reader(name, false, false, false, -1);
    EXPECT_FALSE(reader.Open(false, true));
    // Create must still succeed over the corrupt chain, and the decoys checked below must survive
    // the deletion of the old parts.
    TSFSHugeFile creator(name, false, true, false, -1);
    ASSERT_TRUE(creator.Open(true, false));
    creator.Close();
    EXPECT_TRUE(std::filesystem::exists(dir.File("victim")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("in/sub/victim")));
  }
}

// Part 2 names part 1 again, so following names would loop forever.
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
  // Padded to a full 1000 bytes, so part 2 looks like a complete middle part and only the repeated
  // name makes the chain corrupt.
  part2.resize(kSmallPart);
  WriteAll(name + "2", part2);
  TSFSHugeFile f(name, false, false, false, -1);
  EXPECT_FALSE(f.Open(false, true));
  TSFSHugeFile creator(name, false, true, false, -1);
  // Create deletes the looping chain part by part and still stops: both later parts are gone.
  EXPECT_TRUE(creator.Open(true, false));  // deleting the old chain ends too
  EXPECT_FALSE(std::filesystem::exists(name + "1"));
  EXPECT_FALSE(std::filesystem::exists(name + "2"));
}

// Create over a symbolic link turns the chain's name into a regular file and leaves the link's
// target byte for byte.
TEST(HugeFile, CreateReplacesALinkAndLeavesItsTargetAlone) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto target = Pattern(300, 5);
  WriteAll(dir.File("elsewhere.txt"), target);
  std::filesystem::create_symlink(dir.File("elsewhere.txt"), name);
  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.Open(true, false));
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(ReadAll(dir.File("elsewhere.txt")), target);
}

// The 400 'u' bytes have no part header, so create does not delete them as an old part even though
// part 0 still names that file.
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

// The lowest values would overflow the subtraction of the 280-byte header before any range check.
// Each round rewrites the chain with create over the previous round's tampered file and stores 10
// bytes so there is content. Then only the stored size is changed, and even a lenient open must
// refuse it.
TEST(HugeFile, StoredPartSizeBelowTheMinimumIsCorrupt) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  // The lowest values would overflow any arithmetic done before the check.
  for (int64_t bad :
       {int64_t{0}, int64_t{-5}, int64_t{281}, int64_t{379}, INT64_MIN, INT64_MIN + 1}) {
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

// Covers a negative seek (raises), a read at the end (returns 0), and a read one byte past the
// end, which raises instead of returning 0.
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
  // Seeking 10 past the end and writing 5 bytes gives a size of 100 + 10 + 5 = 115. The ten bytes
  // of the gap read back as zeros.
  f.Seek(soEnd, 10);
  ASSERT_EQ(f.Write(data.data(), 5), 5);
  EXPECT_EQ(f.GetSize(), 115);
  f.Seek(soBeginning, 100);
  uint8_t gap[15];
  ASSERT_EQ(f.Read(gap, 15), 15);
  EXPECT_TRUE(std::all_of(gap, gap + 10, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::memcmp(gap + 10, data.data(), 5), 0);
  // The position is now 115, the end, so ReadBuffer cannot get 10 bytes and raises.
  EXPECT_THROW(f.ReadBuffer(buf, 10), ESFSError);
}

// Part 0 is 380 bytes, then grows to 5380 bytes. Only its first 1000 bytes map to data, so the
// size is 720, not 5100.
TEST(HugeFile, APartLongerThanItsMaximumMapsOnlyWhatItCanHold) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto data = Pattern(100, 7);
  MakeChain(name, data);
  auto image = ReadAll(name);
  image.resize(image.size() + 5000, 0xEE);  // a damaged last part, far past its size
  WriteAll(name, image);

  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.Open(false, true));
  EXPECT_EQ(f.GetSize(), kSmallData);
  f.Seek(soBeginning, 3000);
  // Writing at 3000 adds parts past part 0, so the size becomes 3010. Shrinking to 2000 and then
  // 100 leaves only the first 100 bytes, so the 0xEE tail is never read back as data.
  ASSERT_EQ(f.Write(data.data(), 10), 10);
  EXPECT_EQ(f.GetSize(), 3010);
  f.SetSize(2000);
  f.SetSize(100);
  EXPECT_EQ(ReadChain(f), data);
}

// The container starts with kContainerSignature, which marks where the stub ends.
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
  // A lone part signature with no container signature after it must not end the stub. The half
  // signature near 65536 must not either. Only the real header at 70000 does.
  std::memcpy(image.data() + 100, "AAMVHFSS", 8);
  std::memcpy(image.data() + 65530, "AAMV", 4);
  const auto chain = ReadAll(name);
  image.insert(image.end(), chain.begin(), chain.end());
  WriteAll(name, image);

  TSFSHugeFile f(name, false, false, false, -1);
  ASSERT_TRUE(f.Open(false, true));
  // The 3000 data bytes plus the 8 signature bytes give 3008. Logical offset 0 is the container
  // signature, so the data starts at 8.
  EXPECT_EQ(f.GetStubSize(), 70000);
  EXPECT_EQ(f.GetSize(), 3008);
  std::vector<uint8_t> back(3000);
  f.Seek(soBeginning, 8);
  f.ReadBuffer(back.data(), 3000);
  EXPECT_EQ(back, data);
}

// The writable owner holds an exclusive lock, so even a read-only, non-exclusive open fails until
// the owner closes.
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

// A zero-byte Write at position 4 cuts the file to 4 bytes. ReadBuffer at the end raises before
// writing into the null buffer.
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

// A memory part opens only by creation; Open(false) raises with the message shown.
TEST(MemoryFile, OpensOnlyByCreatingAndRefusesGrowthPast32Bits) {
  TSFSMemoryFile m("Coll.qvc", false, false);
  EXPECT_EQ(ErrorOf([&] { m.Open(false); }),
            "TSFSMemoryFile.Open - File cannot be open, only creation is available.");
  ASSERT_TRUE(m.Open(true));
  m.WriteBuffer("0123456789", 10);
  // Seeking to 20 and writing one byte grows the data to 21 bytes and zero-fills bytes 10 to 19.
  m.Seek(soBeginning, 20);
  m.WriteBuffer("x", 1);  // a gap reads as zeros
  EXPECT_EQ(m.GetSize(), 21);
  const std::string limit = "A memory part holds at most 2147483647 bytes: Coll.qvc";
  EXPECT_EQ(ErrorOf([&] { m.SetSize(kMaxMemoryPartSize + 1); }),
            "TSFSMemoryFile.SetSize - " + limit);
  EXPECT_EQ(ErrorOf([&] { m.WriteAt(kMaxMemoryPartSize, "y", 1); }),
            "TSFSMemoryFile.Write - " + limit);
  // Two bytes at kMaxMemoryPartSize - 1 would end one past the limit. The write raises and the
  // size stays 21.
  m.Seek(soBeginning, kMaxMemoryPartSize - 1);
  EXPECT_EQ(ErrorOf([&] { m.Write("yz", 2); }), "TSFSMemoryFile.Write - " + limit);
  EXPECT_EQ(m.GetSize(), 21);  // nothing wrapped or grew
  uint8_t back[21];
  // ReadAt asks for 30 bytes and gets the 21 there are. A closed part's ReadAt returns -1 instead.
  ASSERT_EQ(m.ReadAt(0, back, 30), 21);
  EXPECT_EQ(std::memcmp(back, "0123456789\0\0\0\0\0\0\0\0\0\0x", 21), 0);
  m.Close();
  EXPECT_FALSE(m.IsOpen());
  EXPECT_EQ(m.ReadAt(0, back, 1), -1);
}

// 150000 bytes take several copy chunks.
TEST(MemoryFile, CopyFromMovesWholeFilesAndRanges) {
  TempDir dir;
  const auto data = Pattern(150000, 5);  // several copy chunks
  TSFSDiskFile disk(dir.File("d"), false, false);
  ASSERT_TRUE(disk.Open(true));
  disk.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  TSFSMemoryFile m("m", false, false);
  ASSERT_TRUE(m.Open(true));
  // A count of 0 copies the whole source from its start and leaves this file's position after the
  // copied bytes.
  EXPECT_EQ(m.CopyFrom(disk, 0), 150000);
  EXPECT_EQ(m.GetPosition(), 150000);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(m.ReadAt(0, back.data(), static_cast<int32_t>(back.size())), 150000);
  EXPECT_EQ(back, data);
  // A count copies from the source's position to this file's position.
  disk.Seek(soBeginning, 1000);
  m.Seek(soBeginning, 10);
  EXPECT_EQ(m.CopyFrom(disk, 70000), 70000);
  ASSERT_EQ(m.ReadAt(10, back.data(), 70000), 70000);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 70000, data.begin() + 1000));
  // Only 10 bytes are left after 149990, so the 20-byte copy raises from ReadBuffer.
  disk.Seek(soBeginning, 149990);
  EXPECT_EQ(ErrorOf([&] { m.CopyFrom(disk, 20); }),
            "TSFSAbstractFile.ReadBuffer - Stream read error");
}

// The source spans 720 + 300 bytes, so two parts. Saving writes one header plus the content at the
// stream's position, behind "pre". It leaves both the chain position (17) and the stream position
// (3) where they were.
TEST(HugeFile, SavedImageLoadsIntoAnEmptyChainThatSplitsItAnew) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto data = Pattern(kSmallData + 300, 11);  // two parts
  MakeChain(name, data);
  TSFSHugeFile source(name, false, true, false, -1);
  ASSERT_TRUE(source.Open(false, false));
  ASSERT_EQ(source.PartCount(), 2u);
  source.Seek(soBeginning, 17);
  TMemoryStream stream;
  stream.WriteBuffer("pre", 3);
  source.SaveToStream(stream);
  EXPECT_EQ(source.GetPosition(), 17);
  EXPECT_EQ(stream.GetPosition(), 3);
  const auto& image = stream.Bytes();
  ASSERT_EQ(image.size(), 3 + 280 + data.size());
  EXPECT_EQ(std::memcmp(image.data() + 3, "AAMVHFSS", 8), 0);
  int64_t maxPart;
  std::memcpy(&maxPart, image.data() + 3 + 8, 8);
  // The image header keeps the source's maximum part size, and its name field and padding are
  // zero, as in a last part.
  EXPECT_EQ(maxPart, kSmallPart);
  EXPECT_TRUE(std::all_of(image.begin() + 3 + 16, image.begin() + 3 + 280,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 3 + 280));

  // The image starts at offset 0 of this stream, yet the position is set to 5. Since the load
  // yields the full data and the position is 5 again afterwards, the load reads the image from the
  // stream's start.
  TMemoryStream clean(std::vector<uint8_t>(image.begin() + 3, image.end()));
  clean.SetPosition(5);
  const auto copyName = dir.File("Copy.qvc");
  {
    // With 500-byte parts each holds 220 data bytes, so 1020 bytes split into (1020 + 219) / 220 =
    // 5 parts. The "old" content is replaced, but its position of 3 is kept.
    TSFSHugeFile target(copyName, false, true, false, 500);  // 220 data bytes a part
    ASSERT_TRUE(target.Open(true, false));
    target.WriteBuffer("old", 3);
    target.LoadFromStream(clean);
    EXPECT_EQ(target.GetPosition(), 3);
    EXPECT_EQ(clean.GetPosition(), 5);
    EXPECT_EQ(target.PartCount(), (data.size() + 219) / 220);
    EXPECT_EQ(ReadChain(target), data);
  }
  // The target keeps its own part size; the 1000 in the image only describes the image.
  EXPECT_EQ(HeaderMaxPartSize(copyName), 500);  // the image's part size is not taken over
  EXPECT_EQ(std::filesystem::file_size(copyName + "1"), 500u);
  EXPECT_EQ(ReadChainAt(copyName), data);
}

// Each image is either too short for a part header or has a wrong signature.
TEST(HugeFile, LoadFromStreamRefusesWhatIsNoImageAndKeepsTheChain) {
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<uint8_t> wrongSignature(400, 0);
  std::memcpy(wrongSignature.data(), "AAMVHFSX", 8);
  std::vector<uint8_t> shortHeader(100, 0);
  std::memcpy(shortHeader.data(), "AAMVHFSS", 8);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"seven bytes of the signature", bytes("AAMVHFS")},
      {"lower case", bytes(std::string("aamvhfss") + std::string(300, '\0'))},
      {"last signature byte differs", wrongSignature},
      {"header cut short", shortHeader},
  };
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto data = Pattern(kSmallData + 50, 2);
  MakeChain(name, data);
  const auto before = Snapshot(dir.Path);
  // Each refusal must leave the stream position, the chain position, the chain's content and every
  // file in the folder exactly as before.
  for (const auto& [label, image] : cases) {
    SCOPED_TRACE(label);
    TSFSHugeFile f(name, false, true, false, -1);
    ASSERT_TRUE(f.Open(false, false));
    f.Seek(soBeginning, 9);
    TMemoryStream stream(image);
    stream.SetPosition(image.size() / 2);
    EXPECT_EQ(ErrorOf([&] { f.LoadFromStream(stream); }),
              "TSFSHugeFile.LoadFromStream - header corrupted or this is not SFS file.");
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(image.size() / 2));
    EXPECT_EQ(f.GetPosition(), 9);
    EXPECT_EQ(ReadChain(f), data);
    f.Close();
    EXPECT_EQ(Snapshot(dir.Path), before);
  }
}

// Target b starts with 2000 bytes, so the 900 copied from source offset 100 must also cut away its
// tail.
TEST(HugeFile, CopyFromReplacesTheContentWithARange) {
  TempDir dir;
  const auto data = Pattern(3 * kSmallData, 4);
  MakeChain(dir.File("a"), data);
  TSFSHugeFile source(dir.File("a"), false, false, false, -1);
  ASSERT_TRUE(source.Open(false, false));
  TSFSHugeFile target(dir.File("b"), false, true, false, kSmallPart);
  ASSERT_TRUE(target.Open(true, false));
  target.WriteBuffer(data.data(), 2000);
  source.Seek(soBeginning, 100);
  target.Seek(soBeginning, 50);
  EXPECT_EQ(target.CopyFrom(source, 900), 900);
  // Both positions stay put: 100 in the source and 50 in the target. The copy always replaces the
  // target from offset 0.
  EXPECT_EQ(source.GetPosition(), 100);
  EXPECT_EQ(target.GetPosition(), 50);
  EXPECT_EQ(ReadChain(target), std::vector<uint8_t>(data.begin() + 100, data.begin() + 1000));
  source.Seek(soBeginning, 7);
  // A count of 0 copies the source from its start whatever its position, and copying a chain into
  // itself raises.
  EXPECT_EQ(target.CopyFrom(source, 0), static_cast<int64_t>(data.size()));
  EXPECT_EQ(source.GetPosition(), 7);
  EXPECT_EQ(ReadChain(target), data);
  EXPECT_THROW(target.CopyFrom(target, 0), ESFSError);
}

// Rename moves the chain in place, copy makes a second one; both give every
// later part the new base name and rewrite the header that names it.
TEST(HugeFile, RenameAndCopyRewriteTheNextPartNames) {
  // One move: rename or copy, with the chain open or closed, to a destination relative to the temp
  // folder.
  struct Case {
    const char* label;
    bool rename;
    bool open;         // the chain is open while it moves
    const char* dest;  // relative to the temp folder
  };
  // Rename keeps part 0's folder, so "elsewhere/" is dropped. Copy honours the folder.
  const std::vector<Case> cases = {
      {"rename closed", true, false, "elsewhere/Other.qvc"},  // the folder is ignored
      {"rename open", true, true, "Other.qvc"},
      {"copy closed", false, false, "sub/Other.qvc"},
      {"copy open", false, true, "Other.qvc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::filesystem::create_directories(dir.Path / "sub");
    const auto name = dir.File("Coll.qvc");
    const auto data = Pattern(2 * kSmallData + 99, 21);  // three parts
    MakeChain(name, data);
    const auto original = Snapshot(dir.Path);
    // Where the moved chain ends up: always the temp root for a rename, the given folder for a
    // copy.
    const std::string other = c.rename ? dir.File("Other.qvc") : dir.File(c.dest);
    TSFSHugeFile f(name, false, true, false, -1);
    if (c.open) {
      ASSERT_TRUE(f.Open(false, false));
    }
    EXPECT_TRUE(c.rename ? f.RenameFile(dir.File(c.dest)) : f.CopyFile(dir.File(c.dest)));
    EXPECT_EQ(NextName(other), "Other.qvc1");
    EXPECT_EQ(NextName(other + "1"), "Other.qvc2");
    EXPECT_EQ(NextName(other + "2"), "");
    if (c.rename) {
      EXPECT_EQ(f.GetFileName(), other);
      for (const char* gone : {"Coll.qvc", "Coll.qvc1", "Coll.qvc2"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(gone))) << gone;
    } else {
      EXPECT_EQ(f.GetFileName(), name);
      // A copy leaves every file of the source byte for byte.
      for (const auto& [file, bytes] : original) EXPECT_EQ(ReadAll(dir.File(file)), bytes);
    }
    if (c.rename && c.open) {
      // The open chain follows its files: it grows under the new name.
      EXPECT_EQ(f.PartFileName(2), dir.File("Other.qvc2"));
      f.Seek(soEnd, 0);
      f.WriteBuffer(data.data(), kSmallData);
      EXPECT_EQ(f.PartFileName(3), dir.File("Other.qvc3"));
      f.Close();
      auto grown = data;
      grown.insert(grown.end(), data.begin(), data.begin() + kSmallData);
      EXPECT_EQ(ReadChainAt(other), grown);
    } else {
      f.Close();
      EXPECT_EQ(ReadChainAt(other), data);
    }
  }
}

// Part 1 gets a foreign name whose first eight characters are the base name in another case. After
// the rename its name is New.bin.part: that prefix is replaced whatever its case, and ".part" is
// kept.
TEST(HugeFile, NextPartNamesFollowTheBaseNameWhateverItsCase) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto data = Pattern(kSmallData + 5, 8);
  MakeChain(name, data);
  std::filesystem::rename(name + "1", dir.File("COLL.QVC.part"));
  SetNextName(name, "COLL.QVC.part");
  TSFSHugeFile f(name, false, true, false, -1);
  ASSERT_TRUE(f.RenameFile("New.bin"));
  EXPECT_EQ(NextName(dir.File("New.bin")), "New.bin.part");
  EXPECT_EQ(ReadChainAt(dir.File("New.bin")), data);
}

// One round blocks part 0's new name, the other blocks part 1's. Neither the blocking file nor the
// chain's content may be lost.
TEST(HugeFile, RenameNeverReplacesAnExistingFile) {
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
  for (const char* taken : {"Other.qvc", "Other.qvc1"}) {
    SCOPED_TRACE(taken);
    TempDir dir;
    const auto name = dir.File("Coll.qvc");
    const auto data = Pattern(kSmallData + 40, 9);
    MakeChain(name, data);
    WriteAll(dir.File(taken), mine);
    TSFSHugeFile f(name, false, true, false, -1);
    EXPECT_FALSE(f.RenameFile("Other.qvc"));
    EXPECT_EQ(ReadAll(dir.File(taken)), mine);
    // Whatever moved before the refusal, the chain still opens whole under
    // the name it now has.
    EXPECT_EQ(ReadChainAt(f.GetFileName()), data);
  }
  {
    TempDir dir;  // a file that is no chain is not renamed at all
    WriteAll(dir.File("notes.txt"), std::vector<uint8_t>(400, 'n'));
    TSFSHugeFile f(dir.File("notes.txt"), false, false, false, -1);
    EXPECT_FALSE(f.RenameFile("Other.qvc"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("notes.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Other.qvc")));
  }
  // Both ways of moving refuse a target that exists and leave both files.
  for (auto* move : {&OsMoveNoReplace, &OsMoveByLink}) {
    TempDir dir;
    WriteAll(dir.File("a"), {'a'});
    WriteAll(dir.File("b"), {'b'});
    EXPECT_FALSE(move(dir.File("a"), dir.File("b")));
    EXPECT_EQ(ReadAll(dir.File("a")), std::vector<uint8_t>{'a'});
    EXPECT_EQ(ReadAll(dir.File("b")), std::vector<uint8_t>{'b'});
    EXPECT_TRUE(move(dir.File("a"), dir.File("c")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a")));
    EXPECT_EQ(ReadAll(dir.File("c")), std::vector<uint8_t>{'a'});
  }
}

// Names read from disk lead rename and copy no further than open would.
TEST(HugeFile, RenameAndCopyFollowOnlyPlainNamesAndStopOnLoops) {
  // A crafted next name for the third part, and whether the parts first get names that do not
  // start with the base name.
  struct Case {
    const char* label;
    std::string crafted;  // the next name written into the third part
    bool foreignNames;    // later parts are named p1, p2: renaming keeps their names
  };
  // Covers path names, loops back to part 1 or part 0, and a loop through foreign names.
  const std::vector<Case> cases = {
      {"parent folder", "../victim", false},
      {"sub folder", "sub/victim", false},
      {"backslash", "sub\\victim", false},
      {"dot dot", "..", false},
      {"loop back to part 1", "Coll.qvc1", false},
      {"loop back to part 0", "Coll.qvc", false},
      {"loop through names without the base name", "p1", true},
  };
  for (const auto& c : cases) {
    for (bool rename : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (rename ? " rename" : " copy"));
      TempDir dir;
      std::filesystem::create_directories(dir.Path / "in" / "sub");
      const auto name = dir.File("in/Coll.qvc");
      MakeChain(name, Pattern(2 * kSmallData + 10, 3));
      // By default the third part is part 2 under the base-derived name.
      std::string third = name + "2";
      // Parts 1 and 2 become in/p1 and in/p2, and the names in part 0 and p1 are rewritten to keep
      // the chain whole.
      if (c.foreignNames) {
        std::filesystem::rename(name + "1", dir.File("in/p1"));
        std::filesystem::rename(name + "2", dir.File("in/p2"));
        SetNextName(name, "p1");
        SetNextName(dir.File("in/p1"), "p2");
        third = dir.File("in/p2");
      }
      SetNextName(third, c.crafted);
      auto part2 = ReadAll(third);
      part2.resize(kSmallPart);  // a full part, as a middle part must be
      WriteAll(third, part2);
      // Decoys with a valid signature where the path cases could lead. Neither may be written to.
      std::vector<uint8_t> part(280, 0);
      std::memcpy(part.data(), "AAMVHFSS", 8);
      WriteAll(dir.File("victim"), part);
      WriteAll(dir.File("in/sub/victim"), part);
      TSFSHugeFile f(name, false, true, false, -1);
      if (rename) {
        // Rename reports failure, and no Other.qvc appears in either folder.
        EXPECT_FALSE(f.RenameFile("Other.qvc"));
      } else {
        EXPECT_FALSE(f.CopyFile(dir.File("out.qvc")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.qvc")));  // refused before copying
      }
      EXPECT_EQ(ReadAll(dir.File("victim")), part);
      EXPECT_EQ(ReadAll(dir.File("in/sub/victim")), part);
      EXPECT_FALSE(std::filesystem::exists(dir.File("Other.qvc")));
      EXPECT_FALSE(std::filesystem::exists(dir.File("in/sub/Other.qvc")));
    }
  }
}

// Each case gives a destination that is, or through a link reaches, one of the chain's own files.
TEST(HugeFile, CopyNeverWritesOverItsOwnParts) {
  struct Case {
    const char* label;
    std::function<std::string(const TempDir&)> dest;
  };
  const std::vector<Case> cases = {
      {"itself", [](const TempDir& d) { return d.File("Coll.qvc"); }},
      {"its second part", [](const TempDir& d) { return d.File("Coll.qvc1"); }},
      {"a link to part 0 for a later part",
       [](const TempDir& d) {
         // The copy's part 1 would be Other.qvc1, which is a link to part 0, so writing it would
         // overwrite the source.
         std::filesystem::create_symlink(d.File("Coll.qvc"), d.File("Other.qvc1"));
         return d.File("Other.qvc");
       }},
      {"a hard link to part 1",
       [](const TempDir& d) {
         // A hard link makes Other.qvc the same file as part 1.
         std::filesystem::create_hard_link(d.File("Coll.qvc1"), d.File("Other.qvc"));
         return d.File("Other.qvc");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto name = dir.File("Coll.qvc");
    const auto data = Pattern(2 * kSmallData + 10, 6);
    MakeChain(name, data);
    const std::string dest = c.dest(dir);
    const auto before = Snapshot(dir.Path);
    TSFSHugeFile f(name, false, true, false, -1);
    // Refused before anything is written: the folder and the chain stay exactly as before.
    EXPECT_FALSE(f.CopyFile(dest));
    EXPECT_EQ(Snapshot(dir.Path), before);
    EXPECT_EQ(ReadChainAt(name), data);
  }
}

TEST(HugeFile, DiskChainMovesIntoMemoryAndBackByteForByte) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  auto data = Pattern(3 * kSmallData + 77, 12);
  MakeChain(name, data);
  const auto before = Snapshot(dir.Path);
  {
    // 3 * 720 + 77 bytes use four parts on disk.
    TSFSHugeFile f(name, false, true, false, -1);
    ASSERT_TRUE(f.Open(false, false));
    f.Seek(soBeginning, 123);
    // In memory the position and the part names stay as they were on disk. A round trip with no
    // writes leaves the folder unchanged.
    f.SetInMemory(true);
    EXPECT_TRUE(f.GetInMemory());
    EXPECT_EQ(f.GetPosition(), 123);
    EXPECT_EQ(f.PartFileName(3), name + "3");
    f.SetInMemory(false);
    EXPECT_EQ(Snapshot(dir.Path), before);
    EXPECT_EQ(ReadChain(f), data);

    // Changes made in memory reach the disk only with the move back.
    f.SetInMemory(true);
    // Starting at 717, the six bytes cross the 720 boundary between parts 0 and 1. "tail" then
    // grows the last part.
    f.Seek(soBeginning, kSmallData - 3);
    f.WriteBuffer("across", 6);
    std::memcpy(data.data() + kSmallData - 3, "across", 6);
    f.Seek(soEnd, 0);
    f.WriteBuffer("tail", 4);
    data.insert(data.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(Snapshot(dir.Path), before);
    f.SetInMemory(false);
    EXPECT_EQ(ReadChain(f), data);
  }
  EXPECT_EQ(ReadChainAt(name), data);
}

// Counts disk writes, to show that something does not write at all.
class TWriteCounter : public TDiskFaults {
 public:
  // Writes and size growth both count as writes.
  int BeforeWrite(const std::string&, int64_t, int32_t) override {
    ++Writes;
    return 0;
  }
  int BeforeGrow(const std::string&, int64_t) override {
    ++Writes;
    return 0;
  }
  int Writes = 0;
};

// The chain is already on disk, so moving it to disk, whether closed or open, must not write a
// byte.
TEST(HugeFile, SetInMemoryFalseOnADiskChainDoesNothing) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  MakeChain(name, Pattern(kSmallData + 1, 1));
  const auto before = Snapshot(dir.Path);
  TWriteCounter counter;
  // The hook is global; it is cleared before the counter leaves scope.
  SetDiskFaults(&counter);
  TSFSHugeFile f(name, false, true, false, -1);
  f.SetInMemory(false);  // closed
  ASSERT_TRUE(f.Open(false, false));
  f.SetInMemory(false);  // open
  EXPECT_FALSE(f.GetInMemory());
  EXPECT_EQ(f.PartCount(), 2u);
  f.Close();
  SetDiskFaults(nullptr);
  EXPECT_EQ(counter.Writes, 0);
  EXPECT_EQ(Snapshot(dir.Path), before);
}

TEST(HugeFile, MemoryChainsLiveWithoutTheDisk) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto old = Pattern(kSmallData + 9, 30);
  MakeChain(name, old);  // an older chain of that name on disk
  const auto before = Snapshot(dir.Path);
  const auto data = Pattern(3 * kSmallData + 1, 31);
  {
    // A new chain in memory. Its part names still avoid Coll.qvc1, which exists on disk, which is
    // why the next part takes Coll.qvc2.
    TSFSHugeFile f(name, false, true, true, kSmallPart);
    ASSERT_TRUE(f.Open(true, false));
    f.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(f.PartCount(), 4u);
    // Coll.qvc1 is the old chain's file; Coll.qvc2 is this chain's own part,
    // taken even though no file has that name.
    EXPECT_EQ(f.PartFileName(1), name + "2");
    EXPECT_EQ(f.PartFileName(2), name + "3");
    // Closing a memory chain keeps its parts and size, so it can be opened again. A second create
    // raises instead.
    f.Close();
    EXPECT_EQ(f.PartCount(), 4u);
    EXPECT_EQ(f.GetSize(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(ErrorOf([&] { f.Open(true, false); }),
              "TSFSHugeFile.InternalOpen - File was not closed.");
    ASSERT_TRUE(f.Open(false, false));
    EXPECT_EQ(ReadChain(f), data);
    // The copy raises while the chain has four parts and succeeds once SetSize(100) leaves one.
    EXPECT_EQ(ErrorOf([&] { f.CopyFile(dir.File("x")); }),
              "TSFSHugeFile.CopyFile - Cannot copy memory SFS file.");
    f.SetSize(100);  // shrinking frees memory parts, never disk files
    EXPECT_EQ(f.PartCount(), 1u);
    EXPECT_EQ(Snapshot(dir.Path), before);
    EXPECT_TRUE(f.CopyFile(dir.File("One.qvc")));
    // Deleting a memory chain drops every part and the size. A later rename finds nothing to
    // rename and raises.
    EXPECT_TRUE(f.DeleteFile());
    EXPECT_EQ(f.PartCount(), 0u);
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(ErrorOf([&] { f.RenameFile("Other.qvc"); }),
              "TSFSHugeFile.RenameFile - No memory files exist.");
  }
  EXPECT_EQ(ReadChainAt(dir.File("One.qvc")),
            std::vector<uint8_t>(data.begin(), data.begin() + 100));
  std::filesystem::remove(dir.File("One.qvc"));
  EXPECT_EQ(Snapshot(dir.Path), before);

  // A chain loaded from disk into memory leaves the disk alone until it moves back.
  {
    // Loaded from disk into memory: the write and the rename change only the memory parts, so the
    // folder matches its snapshot.
    TSFSHugeFile f(name, false, true, true, -1);
    ASSERT_TRUE(f.Open(false, false));
    EXPECT_EQ(ReadChain(f), old);
    f.Seek(soBeginning, 0);
    f.WriteBuffer("changed", 7);
    ASSERT_TRUE(f.RenameFile("Other.qvc"));
    EXPECT_EQ(f.PartFileName(1), dir.File("Other.qvc1"));
    EXPECT_EQ(Snapshot(dir.Path), before);
    f.Close();
    // After the close, moving back to disk writes the renamed parts as Other.qvc and Other.qvc1,
    // and keeps no part open. Coll.qvc still holds the old bytes.
    f.SetInMemory(false);  // a closed chain writes its parts and keeps none open
    EXPECT_EQ(f.PartCount(), 0u);
    ASSERT_TRUE(f.Open(false, false));
    auto changed = old;
    std::memcpy(changed.data(), "changed", 7);
    EXPECT_EQ(ReadChain(f), changed);
  }
  EXPECT_EQ(ReadChainAt(name), old);
}

TEST(HugeFile, APartTooLargeForMemoryIsRefusedNotCut) {
  TempDir dir;
  const auto name = dir.File("Big.qvc");
  {
    // A 2^32-byte part size lets part 0 on disk exceed what a memory part can hold.
    TSFSHugeFile f(name, false, true, false, int64_t{1} << 32);
    ASSERT_TRUE(f.Open(true, false));
    f.WriteBuffer("AASFSSGN", 8);  // lets the stub scan stop at once
  }
  // Growing the file to kMaxMemoryPartSize + 1000 bytes makes a sparse file, so the test costs no
  // disk space.
  const int64_t big = kMaxMemoryPartSize + 1000;
  std::filesystem::resize_file(name, static_cast<uintmax_t>(big));  // sparse
  const std::string refusal = "A memory part holds at most 2147483647 bytes: " + name;

  // Loading into memory raises while sizing the first memory part, and leaves the chain closed
  // with no parts.
  TSFSHugeFile loaded(name, true, false, true, -1);
  EXPECT_EQ(ErrorOf([&] { loaded.Open(false, true); }), "TSFSMemoryFile.SetSize - " + refusal);
  EXPECT_FALSE(loaded.IsOpened());
  EXPECT_EQ(loaded.PartCount(), 0u);

  TSFSHugeFile f(name, true, false, false, -1);
  ASSERT_TRUE(f.Open(false, true));
  // Moving an open disk chain into memory raises the same way and keeps it on disk. Its size is
  // the file length minus the 280-byte header, and the data still reads back.
  EXPECT_EQ(ErrorOf([&] { f.SetInMemory(true); }), "TSFSMemoryFile.SetSize - " + refusal);
  EXPECT_FALSE(f.GetInMemory());
  EXPECT_EQ(f.GetSize(), big - 280);
  char head[8];
  f.Seek(soBeginning, 0);
  f.ReadBuffer(head, 8);
  EXPECT_EQ(std::memcmp(head, "AASFSSGN", 8), 0);
}

}  // namespace
}  // namespace qv
