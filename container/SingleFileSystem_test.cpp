/*
 * Exercises the single-file container, its file streams and its locking through the public API,
 * with a test-access class used to read or damage internal state. Small helpers wrap stream
 * creation, whole-file reads and writes, and FindFirst/FindNext listing, so each test can state
 * its expectations in terms of whole byte vectors and name sets. Most tests build a container in a
 * per-test scratch folder, often close and reopen it to check what reached disk, and compare
 * contents with deterministic Pattern bytes. The locking tests install disk-fault hooks through
 * SetDiskFaults and remove them before asserting.
 */
#include "SingleFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "SFSErrors.h"
#include "SFSStreams.h"
#include "SFSTestAccess.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::ErrorOf;

using test::Pattern;
using test::Snapshot;
using test::TempDir;

// Opening with fmCreate replaces any existing container of that name, as OpenCreateAndReopen
// checks.
std::unique_ptr<TSingleFileSystem> Create(const std::string& name) {
  return std::make_unique<TSingleFileSystem>(name, fmCreate);
}

std::unique_ptr<TSingleFileSystem> Open(const std::string& name) {
  return std::make_unique<TSingleFileSystem>(name, fmOpenReadWrite);
}

// The stream is a local, so the write is finished and the handle closed when Put returns.
void Put(TSingleFileSystem& sfs, const std::string& name, const std::vector<uint8_t>& bytes) {
  TSFSFileStream s(&sfs, name, fmCreate);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> Get(TSingleFileSystem& sfs, const std::string& name) {
  TSFSFileStream s(&sfs, name, fmOpenRead);
  // The size is taken before reading, so Get returns exactly the stored length, and an empty
  // vector for an empty file.
  std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
  s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Returns names only, as a set, so order and duplicates from the search do not matter; attr
// defaults to 63 and is passed to FindFirst unchanged.
std::set<std::string> List(TSingleFileSystem& sfs, const std::string& pattern, int32_t attr = 63) {
  std::set<std::string> names;
  TSearchRec rec;
  // A failed FindFirst returns at once with an empty set and no FindClose; FindClose is reached
  // only after a successful start.
  if (sfs.FindFirst(pattern, attr, rec) != 0) return names;
  // The do-while keeps the record FindFirst filled before FindNext is asked for the next one.
  do names.insert(rec.Name);
  while (sfs.FindNext(rec) == 0);
  sfs.FindClose(rec);
  return names;
}

TEST(Container, OpenCreateAndReopen) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  std::unique_ptr<TSingleFileSystem> sfs;
  // The constructor throws before the assignment happens, so sfs stays null, as the next line
  // checks.
  EXPECT_EQ(ErrorOf([&] { sfs = Open(name); }), "File '" + name + "' not found");
  EXPECT_EQ(sfs, nullptr);
  sfs = Create(name);
  Put(*sfs, "a.xml", {1, 2, 3});
  ASSERT_TRUE(sfs->ForceDirectories("\\HTML\\"));
  sfs.reset();
  sfs = Create(name);  // replaces the old container
  EXPECT_FALSE(sfs->FileExists("a.xml"));
  EXPECT_FALSE(sfs->DirectoryExists("\\HTML"));
  sfs.reset();
  sfs = Open(name);
  // After the replacing create, the reopened container is expected to be empty, with no
  // compression and the root as its current folder.
  sfs->SetInMemory(false);
  EXPECT_EQ(sfs->GetCompressionLevel(), sfsNone);
  EXPECT_TRUE(List(*sfs, "*.*").empty());
  EXPECT_EQ(sfs->GetCurrentDir(), "\\");
}

TEST(Container, DamagedContainerFailsBeforeAnythingIsWritten) {
  TempDir dir;
  const auto name = dir.File("bad.qvc");
  test::WriteAll(name, std::vector<uint8_t>(1000, 'x'));
  // A file of 1000 identical bytes is not a valid header, so opening it must throw with this text.
  EXPECT_EQ(ErrorOf([&] { Open(name); }), "File bad.qvc has corrupted header.");
  // The damaged file must come back byte for byte, so a failed open writes nothing.
  EXPECT_EQ(test::ReadAll(name), std::vector<uint8_t>(1000, 'x'));
}

TEST(Container, HandlesHaveTheirOwnPositions) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  Put(*sfs, "f", {10, 20, 30, 40});
  const int32_t a = sfs->FileOpen("f", fmOpenRead);
  const int32_t b = sfs->FileOpen("F", fmOpenReadWrite);  // names ignore case
  ASSERT_GE(a, 0);
  // Handles are expected to be handed out consecutively, and each keeps its own read position: b
  // is at 2 while a is still at 0.
  EXPECT_EQ(b, a + 1);
  uint8_t x = 0;
  sfs->FileSeek(b, 2, soBeginning);
  EXPECT_EQ(sfs->FileRead(a, &x, 1), 1);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(sfs->FileRead(b, &x, 1), 1);
  EXPECT_EQ(x, 30);
  // Deletion is refused while any handle to the file is open, and it succeeds only after both a
  // and b are closed.
  EXPECT_FALSE(sfs->DeleteFile("f"));
  sfs->FileClose(a);
  EXPECT_FALSE(sfs->DeleteFile("f"));
  sfs->FileClose(b);
  EXPECT_TRUE(sfs->DeleteFile("f"));
  EXPECT_FALSE(sfs->FileExists("f"));
  sfs->FileClose(b);  // closing twice is ignored
}

TEST(Container, OpeningFoldersAndMissingNames) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  ASSERT_TRUE(sfs->CreateDir("Themes"));
  Put(*sfs, "Themes\\x.png", {1});
  // FileOpen reports failure with negative error codes; a folder name counts as not found for
  // reading, and as in use for fmCreate.
  EXPECT_EQ(sfs->FileOpen("Themes", fmOpenRead), errNotFound);
  EXPECT_EQ(sfs->FileOpen("nothing", fmOpenReadWrite), errNotFound);
  EXPECT_EQ(sfs->FileOpen("Themes", fmCreate), errFileInUse);
  EXPECT_TRUE(sfs->DirectoryExists("Themes"));
  EXPECT_FALSE(sfs->DeleteFile("Themes"));
  EXPECT_TRUE(sfs->FileExists("\\Themes\\x.png"));
  // None of the refused opens may leave a handle behind.
  EXPECT_EQ(TSFSTestAccess::OpenHandleCount(*sfs), 0);
}

TEST(Container, CreateOverAnOpenFileIsRefused) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  Put(*sfs, "f", Pattern(5000, 1));
  {
    TSFSFileStream reader(sfs.get(), "f", fmOpenRead);
    // While the reader is open, fmCreate is refused both at handle level and through the stream
    // constructor, and the data stays intact.
    EXPECT_EQ(sfs->FileOpen("f", fmCreate), errFileInUse);
    EXPECT_EQ(ErrorOf([&] { TSFSFileStream(sfs.get(), "f", fmCreate); }),
              "TSFSUserFileStream.Create - unable to open file \"f\"");
  }
  EXPECT_EQ(Get(*sfs, "f"), Pattern(5000, 1));
  TSFSFileStream fresh(sfs.get(), "f", fmCreate);
  // Once the reader is gone, fmCreate truncates the existing file to zero length.
  EXPECT_EQ(fresh.GetSize(), 0);
}

TEST(Container, ReadsStopAtTheEnd) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  Put(*sfs, "f", Pattern(10000, 2));
  const int32_t h = sfs->FileOpen("f", fmOpenRead);
  uint8_t buf[10];
  // The file is 10000 bytes, so seeking 4 from the end lands at 9996 and a 10-byte read returns
  // only 4.
  sfs->FileSeek(h, -4, soEnd);
  EXPECT_EQ(sfs->FileRead(h, buf, 10), 4);
  EXPECT_EQ(sfs->FileRead(h, buf, 10), 0);
  sfs->FileSeek(h, 50000, soBeginning);
  EXPECT_EQ(sfs->FileRead(h, buf, 10), 0);
  // A negative position is accepted by FileSeek, but reading from it yields 0 bytes.
  sfs->FileSeek(h, -50, soBeginning);
  EXPECT_EQ(sfs->FileRead(h, buf, 10), 0);
  sfs->FileClose(h);
}

TEST(Container, PositionsAtTheEdgesOf64BitsNeitherOverflowNorGrow) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  const auto data = Pattern(5000, 3);
  Put(*sfs, "f", data);
  const int32_t h = sfs->FileOpen("f", fmOpenReadWrite);
  constexpr int64_t kMax = INT64_MAX;
  uint8_t buf[10] = {};
  // A seek to just below INT64_MAX is accepted and returned unchanged, but no read or write may
  // take place there.
  EXPECT_EQ(sfs->FileSeek(h, kMax - 2, soBeginning), kMax - 2);
  EXPECT_EQ(sfs->FileRead(h, buf, 10), 0);
  EXPECT_EQ(sfs->FileWrite(h, buf, 10), 0);
  // A write that cannot fit reports 0 bytes and sets LastError to errDiskFull.
  EXPECT_EQ(sfs->LastError, errDiskFull);
  // Each of these adds an extreme offset to a non-zero base, so the arithmetic must not overflow;
  // the read afterwards must still return 0.
  sfs->FileSeek(h, kMax, soCurrent);
  sfs->FileSeek(h, kMax, soEnd);
  sfs->FileSeek(h, INT64_MIN, soCurrent);
  sfs->FileSeek(h, INT64_MIN, soEnd);
  EXPECT_EQ(sfs->FileRead(h, buf, 10), 0);
  // Impossible sizes are refused with errDiskFull, and the size stays 5000, as the next line
  // checks.
  EXPECT_EQ(sfs->FileSetSize(h, kMax), errDiskFull);
  EXPECT_EQ(sfs->FileSetSize(h, -1), errDiskFull);
  EXPECT_EQ(sfs->FileGetSize(h), 5000);
  sfs->FileClose(h);
  EXPECT_EQ(Get(*sfs, "f"), data);
}

// A record without pages whose size is damaged: a write gives it real bytes.
TEST(Container, WritesOverADamagedSizeStayInsideThePage) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  const int64_t pds = TSFSTestAccess::PageFile(*sfs).GetPageDataSize();
  // One small negative size, one that equals -2^31 whole pages of page data, and the lowest
  // int64_t value.
  for (int64_t bad : {int64_t{-4000}, -(int64_t{1} << 31) * pds, INT64_MIN}) {
    Put(*sfs, "f", {});
    // The directory record is read, damaged and written back through test access, so the file has
    // no pages (FirstMapPageNo -1) but a bad FileSize.
    const int32_t index = TSFSTestAccess::DirManager(*sfs).FindByName("f");
    TDirectoryElement rec;
    TSFSTestAccess::DirManager(*sfs).ReadItem(index, rec);
    ASSERT_EQ(rec.FirstMapPageNo, -1);
    rec.FileSize = bad;
    TSFSTestAccess::DirManager(*sfs).WriteItem(index, rec);
    const int32_t h = sfs->FileOpen("f", fmOpenReadWrite);
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The write must act as if the file were empty: 10 bytes written, size 10, and growing to 20
    // zero-fills bytes 10 to 19.
    EXPECT_EQ(sfs->FileWrite(h, data, 10), 10) << bad;
    EXPECT_EQ(sfs->FileGetSize(h), 10) << bad;
    EXPECT_EQ(sfs->FileSetSize(h, 20), 20) << bad;
    sfs->FileClose(h);
    std::vector<uint8_t> want(data, data + 10);
    want.resize(20, 0);
    EXPECT_EQ(Get(*sfs, "f"), want) << bad;
  }
}

TEST(Container, GapsAndGrowthReadAsZeros) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    auto sfs = Create(name);
    const int32_t h = sfs->FileOpen("gap", fmCreate);
    // Seeking past the end of an empty file and writing creates a gap, so bytes 0 to 99 must read
    // back as zeros.
    sfs->FileSeek(h, 100, soBeginning);
    const uint8_t one = 7;
    EXPECT_EQ(sfs->FileWrite(h, &one, 1), 1);
    sfs->FileSeek(h, 20000, soBeginning);  // a gap of whole pages
    EXPECT_EQ(sfs->FileWrite(h, &one, 1), 1);
    EXPECT_EQ(sfs->FileSetSize(h, 30000), 30000);
    // The write ended at 20001, yet the test expects the position at the new size 30000 after
    // FileSetSize.
    EXPECT_EQ(sfs->FileSeek(h, 0, soCurrent), 30000);
    sfs->FileClose(h);
  }
  auto sfs = Open(name);
  auto bytes = Get(*sfs, "gap");
  ASSERT_EQ(bytes.size(), 30000u);
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], i == 100 || i == 20000 ? 7 : 0) << i;
  const int32_t h = sfs->FileOpen("gap", fmOpenReadWrite);
  // The highest used page is taken while the file still holds its data, to compare against after
  // truncation and reopen.
  const int32_t lastUsed = TSFSTestAccess::FreeSpace(*sfs).FindLastUsedPage();
  EXPECT_EQ(sfs->FileSetSize(h, 0), 0);
  sfs->FileClose(h);
  sfs.reset();
  sfs = Open(name);
  // Truncating to 0 frees the file's pages, so after reopening the last used page must be lower
  // than before.
  EXPECT_LT(TSFSTestAccess::FreeSpace(*sfs).FindLastUsedPage(), lastUsed);
}

void ExpectStored(TSingleFileSystem& sfs, const std::string& file,
                  const std::vector<uint8_t>& bytes) {
  const auto got = Get(sfs, file);
  // Sizes are compared first with ASSERT, so the mismatch scan never runs past the end of bytes,
  // and the message names the first differing byte.
  ASSERT_EQ(got.size(), bytes.size()) << file;
  const auto diff = std::mismatch(got.begin(), got.end(), bytes.begin());
  EXPECT_TRUE(diff.first == got.end()) << file << " differs at byte " << (diff.first - got.begin());
}

// Writes of every size at every offset, and size changes, against a byte
// model, across reopens.  Bytes past the end read as zeros when a file grows
// again after a shrink.
TEST(Container, RandomWritesAgreeWithAModel) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  // A fixed seed makes each run take the same steps, so a failure can be replayed.
  std::mt19937 gen(77);
  std::map<std::string, std::vector<uint8_t>> model;
  for (int round = 0; round < 4; ++round) {
    // Round 0 creates the container and the other three reopen it, checking every modelled file
    // first.
    auto sfs = round == 0 ? Create(name) : Open(name);
    for (const auto& [file, bytes] : model) ExpectStored(*sfs, file, bytes);
    for (int step = 0; step < 60; ++step) {
      // Only six names are used, so most steps rewrite a file that already exists.
      const std::string file = "f" + std::to_string(gen() % 6);
      auto& bytes = model[file];
      const int32_t h = sfs->FileOpen(file, sfs->FileExists(file) ? fmOpenReadWrite : fmCreate);
      ASSERT_GE(h, 0);
      // The start may lie up to 9000 bytes past the current end, so gaps are written as well as
      // overwrites.
      const int64_t at = gen() % (bytes.size() + 9000);
      // One step in four writes up to 300000 bytes, and the rest up to 9000; the count can be 0.
      const size_t count = gen() % 4 == 0 ? gen() % 300000 : gen() % 9000;
      const auto data = Pattern(count, gen());
      sfs->FileSeek(h, at, soBeginning);
      ASSERT_EQ(sfs->FileWrite(h, data.data(), static_cast<int32_t>(count)),
                static_cast<int32_t>(count));
      // A zero-byte write is expected not to grow the file, even from a position past the end, so
      // the model changes only when count is positive.
      if (count > 0) {
        if (bytes.size() < at + count) bytes.resize(at + count, 0);
        std::copy(data.begin(), data.end(), bytes.begin() + at);
      }
      if (gen() % 5 == 0) {
        // One step in five also resizes, either shrinking or growing by up to 5000 zero bytes.
        const int64_t size = gen() % (bytes.size() + 5000);
        ASSERT_EQ(sfs->FileSetSize(h, size), size);
        bytes.resize(size, 0);
      }
      sfs->FileClose(h);
      ExpectStored(*sfs, file, bytes);
    }
  }
}

TEST(Container, CopyReportsProgressPerChunk) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  Put(*sfs, "src", Pattern(256000, 3));
  std::vector<double> seen;
  sfs->OnFileProgress = [&](TSingleFileSystem&, double p, const std::string&) {
    seen.push_back(p);
  };
  EXPECT_TRUE(sfs->CopyFile("src", "dst"));
  // With a 256000-byte source, the steps of 40 mean 102400-byte chunks: 102400, 204800 and a last
  // chunk of 51200 give 40, 80 and 100, followed by one more 100.
  EXPECT_EQ(seen, (std::vector<double>{0, 40, 80, 100, 100}));
  EXPECT_EQ(Get(*sfs, "dst"), Pattern(256000, 3));
}

TEST(Container, CopyNeverDestroysTheSourceOrAnInnocentDestination) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  Put(*sfs, "a.jpg", Pattern(9000, 4));
  Put(*sfs, "b.jpg", Pattern(100, 5));
  ASSERT_TRUE(sfs->CreateDir("HTML"));
  // A copy onto itself is refused under each spelling: same name, root-prefixed upper case, and a
  // path through "..".
  EXPECT_FALSE(sfs->CopyFile("a.jpg", "a.jpg"));
  EXPECT_FALSE(sfs->CopyFile("a.jpg", "\\A.JPG"));
  EXPECT_FALSE(sfs->CopyFile("HTML\\..\\a.jpg", "a.jpg"));
  EXPECT_EQ(Get(*sfs, "a.jpg"), Pattern(9000, 4));
  // A missing source or a folder as source must fail before the existing destination is touched.
  EXPECT_FALSE(sfs->CopyFile("missing.jpg", "b.jpg"));
  EXPECT_EQ(Get(*sfs, "b.jpg"), Pattern(100, 5));
  EXPECT_FALSE(sfs->CopyFile("HTML", "b.jpg"));
  EXPECT_EQ(Get(*sfs, "b.jpg"), Pattern(100, 5));
  // MoveFile into a folder removes the old name and keeps the bytes.
  EXPECT_TRUE(sfs->MoveFile("a.jpg", "HTML\\a.jpg"));
  EXPECT_FALSE(sfs->FileExists("a.jpg"));
  EXPECT_EQ(Get(*sfs, "\\HTML\\a.jpg"), Pattern(9000, 4));
}

TEST(Container, SearchesAndTheirFailures) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  Put(*sfs, "one.txt", {1});
  TSearchRec rec;
  // No match and a missing search folder give different codes.
  EXPECT_EQ(sfs->FindFirst("*.jpg", 63, rec), errNoMoreEntries);
  EXPECT_EQ(sfs->FindFirst("\\nowhere\\*.*", 63, rec), errSearchFolderNotFound);
  EXPECT_EQ(List(*sfs, "*.*"), std::set<std::string>{"one.txt"});
}

// The life of a collection: pictures and XML files stored, found by pattern,
// copied into the staging folder, which is then deleted with its contents.
TEST(Container, CollectionScenarioSurvivesReopen) {
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  std::map<std::string, std::vector<uint8_t>> files;
  files["Settings.xml"] = Pattern(900, 10);
  files["GalleryList.xml"] = Pattern(1500, 11);
  files["qvl_1.xml"] = Pattern(4000, 12);
  const char sizes[] = {'o', 'l', 'm', 't'};
  const size_t lengths[] = {900000, 350000, 60000, 5000};
  for (int slot = 0; slot < 3; ++slot)
    for (int k = 0; k < 4; ++k)
      files["qvl_1_" + std::to_string(slot) + sizes[k] + ".jpg"] =
          Pattern(lengths[k] + slot, 100 + slot * 4 + k);
  files["qvl_2_0l.jpg"] = Pattern(1000, 99);
  {
    auto sfs = Create(name);
    for (const auto& [file, bytes] : files) Put(*sfs, file, bytes);
  }
  {
    auto sfs = Open(name);
    // Matching ignores case; only the three "l" sizes of collection 1 match, not qvl_2_0l.jpg.
    EXPECT_EQ(List(*sfs, "QVL_1_*L.JPG"),
              (std::set<std::string>{"qvl_1_0l.jpg", "qvl_1_1l.jpg", "qvl_1_2l.jpg"}));
    ASSERT_FALSE(sfs->DirectoryExists("\\HTML\\"));
    ASSERT_TRUE(sfs->ForceDirectories("\\HTML\\"));
    // List returns a finished set, so the copies made in the loop do not take part in the search.
    for (const auto& file : List(*sfs, "qvl_1_*.jpg")) {
      sfs->CopyFile(file, "\\HTML\\" + file);
      // Found files may be deleted while the search runs on.
    }
    ASSERT_TRUE(sfs->ForceDirectories("\\HTML\\sub"));
    Put(*sfs, "\\HTML\\sub\\qvl.css", {1, 2});
    // The search does not descend into sub, and qvl.css is not a jpg, so only the 12 copies match.
    EXPECT_EQ(List(*sfs, "\\HTML\\*.jpg").size(), 12u);
    // DeleteFolder returns the number of files removed: 3 slots times 4 sizes give 12 copies, plus
    // qvl.css, 13.
    EXPECT_EQ(sfs->DeleteFolder("\\HTML\\"), 13);
    EXPECT_FALSE(sfs->DirectoryExists("\\HTML"));
  }
  auto sfs = Open(name);
  EXPECT_FALSE(sfs->FileExists("\\HTML\\qvl_1_0o.jpg"));
  for (const auto& [file, bytes] : files) EXPECT_EQ(Get(*sfs, file), bytes) << file;
  // All 16 stored files remain at the root, and the deleted HTML folder left nothing behind.
  EXPECT_EQ(List(*sfs, "*.*").size(), files.size());
}

TEST(Container, FolderDeletionAndEmptiness) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  ASSERT_TRUE(sfs->ForceDirectories("\\A\\B"));
  EXPECT_FALSE(sfs->IsFolderEmpty("\\A"));
  EXPECT_TRUE(sfs->IsFolderEmpty("\\A\\B"));
  EXPECT_TRUE(sfs->IsFolderEmpty("\\missing"));
  Put(*sfs, "\\A\\1.jpg", {1});
  Put(*sfs, "\\A\\2.txt", {2});
  Put(*sfs, "\\A\\B\\3.jpg", {3});
  Put(*sfs, "\\keep.jpg", {4});
  ASSERT_TRUE(sfs->SetCurrentDir("\\A\\B"));
  // With false the match stays inside \A, so only 1.jpg goes; B\3.jpg survives, even though it is
  // in the current folder.
  EXPECT_EQ(sfs->DeleteFiles("\\A\\*.jpg", 63, false), 1);
  EXPECT_TRUE(sfs->FileExists("\\A\\2.txt"));
  EXPECT_TRUE(sfs->FileExists("\\A\\B\\3.jpg"));
  ASSERT_TRUE(sfs->SetCurrentDir("\\"));
  EXPECT_EQ(sfs->DeleteFolder("\\missing"), 0);
  // Forward slashes are accepted; the remaining 2.txt and B\3.jpg make 2, and the folder itself is
  // not counted.
  EXPECT_EQ(sfs->DeleteFolder("/A/"), 2);
  EXPECT_FALSE(sfs->DirectoryExists("\\A"));
  EXPECT_EQ(sfs->GetCurrentDir(), "\\");
  EXPECT_TRUE(sfs->FileExists("keep.jpg"));
  ASSERT_TRUE(sfs->CreateDir("E"));
  // An empty folder counts 0 files, yet it is still removed.
  EXPECT_EQ(sfs->DeleteFolder("E"), 0);
  EXPECT_FALSE(sfs->DirectoryExists("E"));
}

TEST(Container, CurrentFolderResolvesRelativeNames) {
  TempDir dir;
  auto sfs = Create(dir.File("r.qvr"));
  ASSERT_TRUE(sfs->ForceDirectories("\\Themes\\13"));
  Put(*sfs, "\\Themes\\13\\qvl.css", {1});
  Put(*sfs, "\\Themes\\qvl-button.gif", {2});
  // A trailing backslash is accepted here, but GetCurrentDir returns the folder without it.
  ASSERT_TRUE(sfs->PSetCurrentDir("\\Themes\\13\\"));
  EXPECT_TRUE(sfs->FileExists("qvl.css"));
  ASSERT_TRUE(sfs->PSetCurrentDir("\\Themes\\"));
  EXPECT_EQ(sfs->GetCurrentDir(), "\\Themes");
  EXPECT_TRUE(sfs->FileExists("qvl-button.gif"));
  // A failed SetCurrentDir leaves the current folder as it was.
  EXPECT_FALSE(sfs->SetCurrentDir("\\nowhere"));
  EXPECT_EQ(sfs->GetCurrentDir(), "\\Themes");
}

TEST(Streams, ModesAndTheirRules) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  EXPECT_EQ(ErrorOf([&] { TSFSFileStream(sfs.get(), "none.xml", fmOpenRead); }),
            "TSFSUserFileStream.Create - unable to open file \"none.xml\"");
  Put(*sfs, "ten", Pattern(10, 1));
  {
    // fmCreate over the 10-byte file truncates it to 0, so after writing "abcd" it holds 4 bytes.
    TSFSFileStream s(sfs.get(), "ten", fmCreate);
    EXPECT_EQ(s.GetSize(), 0);
    s.WriteBuffer("abcd", 4);
  }
  EXPECT_EQ(Get(*sfs, "ten").size(), 4u);
  {
    TSFSFileStream s(sfs.get(), "ten", fmOpenRead);
    // Each writing call on a read-only stream throws with its own text and leaves the file
    // unchanged.
    EXPECT_EQ(ErrorOf([&] { s.Write("x", 1); }),
              "TSFSFileStream.Write - file is in read only mode.");
    EXPECT_EQ(ErrorOf([&] { s.SetSize(0); }),
              "TSFSFileStream.SetSize - file is in read only mode.");
    TMemoryStream m(std::vector<uint8_t>{1});
    EXPECT_EQ(ErrorOf([&] { s.LoadFromStream(m); }),
              "TSFSFileStream.LoadFromStream - file is in read only mode.");
    EXPECT_EQ(s.Seek(0, soEnd), 4);
  }
  EXPECT_EQ(Get(*sfs, "ten"), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(ErrorOf([&] { TSFSFileStream(nullptr, "x", fmOpenRead); }),
            "TSFSAdvancedFileStream.Create - SingleFileSystem = nil.");
}

TEST(Streams, LoadFromAnotherContainerCopiesExactly) {
  TempDir dir;
  auto res = Create(dir.File("r.qvr"));
  auto coll = Create(dir.File("c.qvc"));
  const auto data = Pattern(2621440, 6);  // 2.5 MB: three chunks
  Put(*res, "big", data);
  TSFSFileStream source(res.get(), "big", fmOpenRead);
  // LoadFromStream is expected to copy the whole source from its start, whatever the source
  // position, and to restore that position afterwards.
  source.SetPosition(12345);
  {
    TSFSFileStream dest(coll.get(), "copy", fmCreate);
    dest.LoadFromStream(source);
  }
  EXPECT_EQ(source.GetPosition(), 12345);
  EXPECT_EQ(Get(*coll, "copy"), data);
}

TEST(Streams, AStreamOutlivingItsContainerRefusesWork) {
  TempDir dir;
  auto sfs = Create(dir.File("c.qvc"));
  Put(*sfs, "f", {1, 2, 3});
  auto stream = std::make_unique<TSFSFileStream>(sfs.get(), "f", fmOpenRead);
  // The container is destroyed while the stream still refers to it.
  sfs.reset();
  uint8_t b;
  // The stream must refuse with ESFSError rather than touch the destroyed container.
  EXPECT_THROW(stream->Read(&b, 1), ESFSError);
  stream.reset();  // and is freed without harm
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Runs of pages that cross part files read back whole and in odd pieces.
TEST(Container, FilesAcrossSmallPartsReadBack) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  // One byte, two neighbouring lengths, and two lengths spanning many pages.
  const std::vector<size_t> sizes = {1, 4064, 4065, 70000, 333333};
  {
    TSingleFileSystem sfs(name, fmCreate, false, "", "", "", sfsNone, 4096, 8, 30000);
    for (size_t i = 0; i < sizes.size(); ++i)
      Put(sfs, "f" + std::to_string(i), Pattern(sizes[i], i));
  }
  TSingleFileSystem sfs(name, fmOpenRead);
  // The container must have been split into more than ten part files.
  EXPECT_GT(TSFSTestAccess::PageFile(sfs).GetSFSFile().PartCount(), 10u);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto expected = Pattern(sizes[i], i);
    EXPECT_EQ(Get(sfs, "f" + std::to_string(i)), expected);
    TSFSFileStream s(&sfs, "f" + std::to_string(i), fmOpenRead);
    std::vector<uint8_t> back(sizes[i]);
    // Reading in 7777-byte pieces, with a shorter last piece, makes reads start and end at
    // arbitrary offsets.
    for (size_t at = 0; at < back.size();) {
      const auto n = static_cast<int32_t>(std::min<size_t>(7777, back.size() - at));
      s.ReadBuffer(back.data() + at, n);
      at += static_cast<size_t>(n);
    }
    EXPECT_EQ(back, expected);
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(Container, CreateInMemoryOverAnExistingFileLoadsItAndLeavesTheDiskAlone) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  {
    TSingleFileSystem sfs(name, fmCreate);
    Put(sfs, "kept.xml", Pattern(5000, 1));
  }
  const auto before = test::ReadAll(name);
  {
    // The test expects this create to load the existing container's contents and to leave the file
    // on disk unchanged after it is closed.
    TSingleFileSystem sfs(name, fmCreate, true, "", "", "", sfsNone, 4096, 8, -1);
    EXPECT_EQ(Get(sfs, "kept.xml"), Pattern(5000, 1));
    Put(sfs, "new.xml", Pattern(100, 2));
    EXPECT_TRUE(sfs.FileExists("new.xml"));
  }
  EXPECT_EQ(test::ReadAll(name), before);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The text of the in-use refusal f raises, or what else happened.
std::string InUseErrorOf(const std::function<void()>& f) {
  // ESFSInUse is caught before ESFSError so that an in-use refusal is told apart from any other
  // container error; other exceptions propagate.
  try {
    f();
  } catch (const ESFSInUse& e) {
    return e.what();
  } catch (const ESFSError& e) {
    return std::string("other error: ") + e.what();
  }
  return "(no error)";
}

// A container of small parts holding one file, so that a create over it
// would have later parts to delete.
void MakeHeld(const std::string& name) {
  // The small-part settings split the 60000-byte file over several part files, so name+"2" exists
  // afterwards.
  TSingleFileSystem sfs(name, fmCreate, false, "", "", "", sfsNone, 4096, 8, 20000);
  Put(sfs, "kept.bin", Pattern(60000, 4));
}

// Opens of one file as they meet each other: two opens conflict even in one
// process, since the lock belongs to the open.
TEST(Locking, AWritableOpenShutsOutEveryOtherWriterButNotReaders) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  MakeHeld(name);
  const std::string inUse = "File c.qvc is in use by another program.";
  {
    TSingleFileSystem writer(name, fmOpenReadWrite);
    // The folder snapshot shows that refused opens change no byte of any part.
    const auto before = Snapshot(dir.Path);
    EXPECT_EQ(InUseErrorOf([&] { TSingleFileSystem(name, fmOpenReadWrite); }), inUse);
    EXPECT_EQ(InUseErrorOf([&] { TSingleFileSystem(name, fmCreate); }), inUse);
    EXPECT_EQ(Snapshot(dir.Path), before);
    {
      // A reader may look while the writer holds the file.
      TSingleFileSystem reader(name, fmOpenRead);
      EXPECT_EQ(Get(reader, "kept.bin"), Pattern(60000, 4));
    }
    // The writer keeps working after the refused opens.
    Put(writer, "more.bin", Pattern(10, 5));  // the holder works on
  }
  {
    // Readers share with readers and with one writer; a create waits for all.
    TSingleFileSystem reader1(name, fmOpenRead);
    TSingleFileSystem reader2(name, fmOpenRead);
    EXPECT_EQ(Get(reader2, "kept.bin"), Pattern(60000, 4));
    // With two readers open, a create is refused, a single writer is admitted, and a second writer
    // is refused.
    EXPECT_EQ(InUseErrorOf([&] { TSingleFileSystem(name, fmCreate); }), inUse);
    TSingleFileSystem writer(name, fmOpenReadWrite);
    EXPECT_EQ(InUseErrorOf([&] { TSingleFileSystem(name, fmOpenReadWrite); }), inUse);
  }
  // All opens are gone, so a new writer is admitted and sees the data the earlier writer added.
  TSingleFileSystem again(name, fmOpenReadWrite);
  EXPECT_EQ(Get(again, "more.bin"), Pattern(10, 5));
}

// Write order 1: a create over a held container fails and deletes nothing,
// later parts included; once free, the create replaces the whole chain.
TEST(Locking, CreateOverAHeldContainerDeletesNothing) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  MakeHeld(name);
  // The part file proves the container has later parts that a create would have to remove.
  ASSERT_TRUE(std::filesystem::exists(name + "2"));
  {
    TSingleFileSystem holder(name, fmOpenRead);
    const auto before = Snapshot(dir.Path);
    // The create is refused while a reader holds the file, and the snapshot shows no part was
    // deleted.
    EXPECT_THROW(TSingleFileSystem(name, fmCreate), ESFSInUse);
    EXPECT_EQ(Snapshot(dir.Path), before);
    EXPECT_EQ(Get(holder, "kept.bin"), Pattern(60000, 4));
  }
  TSingleFileSystem(name, fmCreate);
  // The unhindered create replaces the whole chain, leaving a single file in the folder.
  EXPECT_EQ(Snapshot(dir.Path).size(), 1u);
  EXPECT_FALSE(TSingleFileSystem(name, fmOpenRead).FileExists("kept.bin"));
}

TEST(Locking, OwnerOnlyFilesAreNeverReadableByOthers) {
  TempDir dir;
  // With a zero umask, the recorded modes are exactly the ones the code requests at creation.
  const mode_t oldMask = ::umask(0);
  test::TModeAtFirstWrite seen;
  // The hook records each disk file's permission bits at its first write.
  SetDiskFaults(&seen);
  const auto fresh = dir.File("new.qvs");
  const auto old = dir.File("old.qvs");
  // An existing file, readable by others, is replaced with OwnerOnly, and its mode must end up as
  // 0600.
  test::WriteAll(old, Pattern(5000, 1));
  ::chmod(old.c_str(), 0644);
  for (const auto& name : {fresh, old}) {
    TSingleFileSystem sfs(name, fmCreate, TSFSFileAccess::OwnerOnly);
    Put(sfs, "Connection.xml", Pattern(100, 2));
  }
  {
    // Parts made later, in this open or the next, follow part 0.
    TPageFileManager pf(dir.File("chain.qvs"), fmCreate, "", "", "", false, 4096, 8, 20000, true);
    ASSERT_TRUE(pf.AppendPages(8));
  }
  {
    // This second open passes no owner-only argument, yet the parts it appends must still follow
    // part 0 and be 0600.
    TPageFileManager pf(dir.File("chain.qvs"), fmOpenReadWrite, "", "", "", false, 4096, 8, -1);
    ASSERT_TRUE(pf.AppendPages(8));
  }
  TSingleFileSystem plain(dir.File("plain.qvc"), fmCreate);
  // The hook and the umask are restored before any expectation is checked.
  SetDiskFaults(nullptr);
  ::umask(oldMask);
  for (const auto& [file, mode] : seen.Modes) {
    SCOPED_TRACE(file);
    // Every owner-only file must be 0600, while the plain container keeps 0666 under the zero
    // umask.
    EXPECT_EQ(mode, file == dir.File("plain.qvc") ? 0666u : 0600u);
  }
  // The part made by the second open must have been written and recorded.
  EXPECT_TRUE(seen.Modes.count(dir.File("chain.qvs3")));
  EXPECT_EQ(std::filesystem::status(old).permissions(), std::filesystem::perms(0600));
}

// A volume that refuses writing, or a file that is not ours, is named as
// such, never taken for a damaged container.
class TRefuseWriting : public TDiskFaults {
 public:
  explicit TRefuseWriting(int code) : Code(code) {}
  // Only opens for writing fail, with the given errno code; read opens pass.
  int BeforeOpen(const std::string&, bool write) override { return write ? Code : 0; }
  int Code;
};

TEST(Locking, ARefusedOpenSaysWhy) {
  TempDir dir;
  const auto name = dir.File("c.qvc");
  TSingleFileSystem(name, fmCreate);
  for (int code : {EROFS, EACCES}) {
    TRefuseWriting refuse(code);
    SetDiskFaults(&refuse);
    const std::string text = ErrorOf([&] { TSingleFileSystem(name, fmOpenReadWrite); });
    const std::string created = ErrorOf([&] { TSingleFileSystem(dir.File("n.qvc"), fmCreate); });
    // Reading needs no write access, so it must succeed under either code.
    const std::string readOnly = ErrorOf([&] { TSingleFileSystem(name, fmOpenRead); });
    SetDiskFaults(nullptr);
    // The message names the file and the OS reason, rather than reporting a damaged container.
    EXPECT_EQ(text, "File c.qvc cannot be opened for writing: " + OsErrorText(code));
    EXPECT_EQ(created, "File n.qvc cannot be created: " + OsErrorText(code));
    EXPECT_EQ(readOnly, "(no error)");
  }
}

// A create that fails leaves no file it made, and a file it replaced empty.
TEST(Locking, AFailedCreateLeavesNoFileItMade) {
  TempDir dir;
  // A limit of 0 makes every growth and every write fail with ENOSPC.
  test::TDiskLimit full(0);
  SetDiskFaults(&full);
  EXPECT_THROW(TSingleFileSystem(dir.File("new.qvc"), fmCreate), ESFSError);
  SetDiskFaults(nullptr);
  // The failed create must remove the file it started.
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.qvc")));
}

}  // namespace
}  // namespace qv
