// Drives the built qvtool program as a user would: real folders, real
// container files, exit codes and the exact output lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/CutModel_test.h"
#include "container/SFSLittleEndian.h"
#include "container/SFSStreams.h"
#include "container/SFSTestAccess.h"
#include "container/SingleFileSystem.h"
#include "container/TestTempDir.h"

// Declared here so both spawn helpers can hand the test's own environment to the qvtool child
// unchanged.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using qv::test::Pattern;
using qv::test::TempDir;

// Code stays -1 when the child could not be started; otherwise it is the exit status, or 128 plus
// the signal number for a killed child.
struct Result {
  int Code = -1;
  std::string Out;
  std::string Err;
};

// Reads the whole file as raw bytes, NULs and all; a file that cannot be opened yields an empty
// string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so each call replaces the whole file; binary mode keeps \r\n and NUL bytes
// exactly as given.
void Spit(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Tests call this twice with the same size and seed and expect equal strings, so a stored file can
// be checked against a fresh copy.
std::string Bytes(size_t size, uint32_t seed) {
  const std::vector<uint8_t> v = Pattern(size, seed);
  return {v.begin(), v.end()};
}

// Each test gets its own TempDir, so containers, stdin and the captured stdout and stderr files of
// one test never meet another's.
class QvtoolTest : public ::testing::Test {
 protected:
  // Output goes to files rather than pipes, so a large output cannot stall the child.
  // Standard input is input, or the file stdinFile names.
  Result Run(const std::vector<std::string>& args, const std::string& input = {},
             const fs::path& stdinFile = {}) {
    fs::path in = stdinFile;
    // The stdout and stderr files are reopened with O_TRUNC on every run, so a Result only ever
    // holds the latest command's output.
    const fs::path out = Tmp.Path / "stdout", err = Tmp.Path / "stderr";
    if (in.empty()) {
      in = Tmp.Path / "stdin";
      Spit(in, input);
    }
    // argv[0] is the built program's path; the arguments follow in order.
    std::vector<std::string> all{QVTOOL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into the strings of all, which must stay alive and unchanged until
    // posix_spawn has returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child before exec, giving it fds 0, 1 and 2 without touching the
    // test's own descriptors.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno, which is why strerror takes
    // spawned.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Result r;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
      return r;
    }
    int status = 0;
    // Blocks with no timeout until the child ends.
    waitpid(pid, &status, 0);
    // Shell-style encoding: a normal exit gives its status, while a child killed by SIGKILL (9)
    // gives 128 + 9 = 137.
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = Slurp(out);
    r.Err = Slurp(err);
    return r;
  }

  // qvtool reading a pipe, killed with SIGKILL once it has taken the first
  // fed bytes of input and waits for more. The exit code as Run gives it.
  int RunKilledAfter(const std::vector<std::string>& args, size_t fed) {
    // O_CLOEXEC keeps the write end out of the child. If the child held it, its stdin could never
    // reach end of file. The dup2 copy made at fd 0 does not carry the flag, so the read end
    // survives exec there.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return -1;
    }
    std::vector<std::string> all{QVTOOL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = Tmp.Path / "stdout", err = Tmp.Path / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's read end becomes the child's stdin, so the child waits on the test for more input
    // instead of seeing end of file.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
      return -1;
    }
    // A child that ends early must fail the test, not end it.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // Seed 77 gives bytes unlike those of the stored files in the test that uses this.
    const std::string bytes = Bytes(fed, 77);
    // One 60-second deadline bounds both the feeding loop and the draining loop, so a stuck child
    // fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
    bool fedAll = true;
    // poll waits up to 100 ms for room in the pipe. A timeout only rechecks the deadline, and a
    // write may take part of the rest. A write of 0, or an error other than EINTR, ends feeding
    // with fedAll false. For example, 1,000,000 bytes pass in many partial writes as the child
    // drains the pipe.
    for (size_t done = 0; done < bytes.size() && fedAll;) {
      pollfd ready{pipeFds[1], POLLOUT, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        fedAll = !late();
        continue;
      }
      const ssize_t n = ::write(pipeFds[1], bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      fedAll = n > 0;
      if (n > 0) done += static_cast<size_t>(n);
    }
    // Every fed byte taken: the put has opened its container and is waiting
    // for more input.
    for (int left = 1; fedAll && left > 0;) {
      if (::ioctl(pipeFds[0], FIONREAD, &left) != 0 || late()) fedAll = false;
      if (left > 0) ::usleep(1000);
    }
    EXPECT_TRUE(fedAll) << "the put did not take its input";
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // Puts back the handler saved when SIGPIPE was ignored, so later tests see the process's usual
    // setting.
    std::signal(SIGPIPE, previous);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Exit 1, nothing on stdout and exactly one "qvtool: " line on stderr.
  void ExpectFailure(const Result& r, const std::string& fragment) {
    // rfind with position 0 tests for a prefix. find('\n') equal to size-1 means the only newline
    // is the final character. The ASSERT guards back(), which must not run on an empty string. An
    // empty fragment matches any message.
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.rfind("qvtool: ", 0), 0u) << r.Err;
    ASSERT_FALSE(r.Err.empty());
    EXPECT_EQ(r.Err.back(), '\n');
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
    EXPECT_NE(r.Err.find(fragment), std::string::npos) << r.Err;
  }

  void ExpectSuccess(const Result& r) {
    // stdout is not checked here; callers compare it themselves where it matters.
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
  }

  // Part files sit beside this path with a number appended, such as c.qvc2, which several tests
  // look for.
  std::string Container() const { return Tmp.File("c.qvc"); }

  // a.txt, Sub\Deep\y.css, Sub\x.css.
  void PackSmallTree() {
    // The ls tests below rely on exactly this tree: three files of 3, 5 and 4 bytes in two
    // folders.
    const fs::path src = Tmp.Path / "small";
    fs::create_directories(src / "Sub" / "Deep");
    Spit(src / "a.txt", "abc");
    Spit(src / "Sub" / "x.css", "12345");
    Spit(src / "Sub" / "Deep" / "y.css", "wxyz");
    ExpectSuccess(Run({"pack", Container(), src.string()}));
  }

  TempDir Tmp;
};

// Relative path to contents, or to "<dir>" for a folder; links are left out.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // recursive_directory_iterator does not follow directory links by default, and links are
  // skipped, so a linked folder is neither listed nor descended. Keys are relative paths, so trees
  // under different roots compare equal.
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) continue;
    tree[rel] = e.is_directory() ? "<dir>" : Slurp(e.path());
  }
  return tree;
}

// Covers all 256 byte values, an empty file, an empty folder, files not sized to a whole page, and
// links that must be left out.
TEST_F(QvtoolTest, PackThenUnpackGivesBackTheSameTree) {
  const fs::path src = Tmp.Path / "src";
  fs::create_directories(src / "Themes" / "13" / "deeper");
  fs::create_directories(src / "empty");
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  Spit(src / "every-byte.bin", every);
  Spit(src / "zero.bin", "");
  Spit(src / "Themes" / "13" / "qvl.css", "body { color: black }\n");
  // 3 * 1048576 / 2 + 7 = 1,572,871 bytes.
  Spit(src / "Themes" / "13" / "deeper" / "big.bin", Bytes(3 * 1048576 / 2 + 7, 1));
  // 4096 * 3 + 1 = 12,289 bytes.
  Spit(src / "Themes" / "page.bin", Bytes(4096 * 3 + 1, 2));
  fs::create_symlink("every-byte.bin", src / "link.bin");
  fs::create_directory_symlink("Themes", src / "linkdir");

  ExpectSuccess(Run({"pack", Container(), src.string()}));
  // Neither dest nor dest/inner exists yet, so unpack must create the missing parent folders.
  const fs::path dest = Tmp.Path / "dest" / "inner";
  ExpectSuccess(Run({"unpack", Container(), dest.string()}));

  const std::map<std::string, std::string> expected = Snapshot(src), got = Snapshot(dest);
  // Nine entries: the folders Themes, Themes/13, Themes/13/deeper and empty, plus five files. The
  // two links are not counted.
  EXPECT_EQ(expected.size(), 9u);
  ASSERT_EQ(got.size(), expected.size());
  // Compared one by one, so that a failure names the path, not a megabyte of bytes.
  for (const auto& [path, bytes] : expected) {
    const auto it = got.find(path);
    ASSERT_NE(it, got.end()) << path;
    EXPECT_TRUE(it->second == bytes) << path;
  }
  // symlink_status is used so that a link would count as present even if its target were missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "link.bin")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "linkdir")));
}

TEST_F(QvtoolTest, PackRefusesNamesThatDifferOnlyInCase) {
  const fs::path src = Tmp.Path / "src";
  fs::create_directories(src);
  Spit(src / "Photo.jpg", "1");
  Spit(src / "photo.JPG", "2");
  // The two names differ only in letter case, and pack refuses them together.
  ExpectFailure(Run({"pack", Container(), src.string()}), "differs only in case");
}

TEST_F(QvtoolTest, PackReplacesAnOlderContainer) {
  PackSmallTree();
  const fs::path other = Tmp.Path / "other";
  fs::create_directories(other);
  Spit(other / "only.txt", "1");
  ExpectSuccess(Run({"pack", Container(), other.string()}));
  // Only the second tree may remain; nothing from the first pack survives beside it.
  const Result r = Run({"ls", "-r", Container()});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out, "f 1 \\only.txt\n");
}

TEST_F(QvtoolTest, LsListsTheRootFolder) {
  PackSmallTree();
  const Result r = Run({"ls", Container()});
  ExpectSuccess(r);
  // Each line is kind, size, and the full stored path with a leading backslash. Folders show size
  // 0, and without -r the listing stops at the root's own entries.
  EXPECT_EQ(r.Out, "f 3 \\a.txt\nd 0 \\Sub\n");
}

TEST_F(QvtoolTest, LsRecursiveDescendsIntoFolders) {
  PackSmallTree();
  const Result r = Run({"ls", "-r", Container()});
  ExpectSuccess(r);
  // Depth first: each folder's contents come right after the folder itself.
  EXPECT_EQ(r.Out,
            "f 3 \\a.txt\n"
            "d 0 \\Sub\n"
            "d 0 \\Sub\\Deep\n"
            "f 4 \\Sub\\Deep\\y.css\n"
            "f 5 \\Sub\\x.css\n");
}

// The folder part matches regardless of case and accepts '/'. "*.*" also matches Deep, which has
// no dot. A pattern that matches nothing succeeds with empty output, but a missing folder part
// fails.
TEST_F(QvtoolTest, LsTakesAPatternWithAFolderPart) {
  PackSmallTree();
  Result r = Run({"ls", Container(), "sub\\*.*"});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out, "d 0 \\Sub\\Deep\nf 5 \\Sub\\x.css\n");

  r = Run({"ls", Container(), "Sub/*.css"});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out, "f 5 \\Sub\\x.css\n");

  r = Run({"ls", "-r", Container(), "*.CSS"});
  ExpectSuccess(r);
  // With a pattern under -r, a folder's own matches come before those in its subfolders, unlike
  // the plain recursive listing above.
  EXPECT_EQ(r.Out, "f 5 \\Sub\\x.css\nf 4 \\Sub\\Deep\\y.css\n");

  r = Run({"ls", Container(), "*.none"});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out, "");

  ExpectFailure(Run({"ls", Container(), "Missing\\*.*"}), "Missing");
}

TEST_F(QvtoolTest, PutCreatesTheContainerAndFoldersAndCatReturnsTheBytes) {
  const std::string payload = Bytes(250000, 3);
  Spit(Tmp.Path / "payload.bin", payload);
  ASSERT_FALSE(fs::exists(Container()));
  // One command creates the container and the folders A and A\B, with mixed separators in the
  // stored name.
  ExpectSuccess(Run({"put", Container(), "A/B\\c.bin", Tmp.File("payload.bin")}));
  // The length is given explicitly because the literal holds a NUL, which would otherwise end the
  // string at "from".
  ExpectSuccess(Run({"put", Container(), "\\root.bin"}, std::string("from\0stdin", 10)));

  Result r = Run({"ls", "-r", Container()});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out, "d 0 \\A\nd 0 \\A\\B\nf 250000 \\A\\B\\c.bin\nf 10 \\root.bin\n");

  // Lookup ignores case, and a leading backslash is optional, as the root.bin cat below shows.
  r = Run({"cat", Container(), "a\\b\\C.BIN"});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out.size(), payload.size());
  EXPECT_TRUE(r.Out == payload);
  r = Run({"cat", Container(), "root.bin"});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out, std::string("from\0stdin", 10));

  // Storing again replaces the file, here with a shorter one.
  ExpectSuccess(Run({"put", Container(), "A\\B\\c.bin"}, "short"));
  r = Run({"cat", Container(), "A\\B\\c.bin"});
  ExpectSuccess(r);
  EXPECT_EQ(r.Out, "short");
}

TEST_F(QvtoolTest, PutStoresCompressedAtEveryLevelAndCatReadsIt) {
  std::string text;
  while (text.size() < 700000) text += "<Picture Loaded = \"y\">\r\n   <Title>Bay</Title>\r\n";
  // Repetitive text that compresses well, then a tail of pattern bytes to exercise data that
  // compresses poorly.
  text += Bytes(5000, 9);
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const std::string name = "f" + std::to_string(level);
    // Each level stores under its own name f0 to f9 in the same container, so the files coexist.
    ExpectSuccess(Run({"put", "--level", std::to_string(level), Container(), name}, text));
    const Result r = Run({"cat", Container(), name});
    ExpectSuccess(r);
    EXPECT_TRUE(r.Out == text);
  }
  // 12 is outside 0..9 and is refused, with the message naming the option.
  ExpectFailure(Run({"put", "--level", "12", Container(), "x"}, "x"), "--level");
}

TEST_F(QvtoolTest, PutRefusesAFolderNameAndAMissingInput) {
  PackSmallTree();
  // In order: an existing folder name, a trailing separator, and a file standing where a folder
  // would have to be made.
  ExpectFailure(Run({"put", Container(), "Sub"}, "x"), "folder");
  ExpectFailure(Run({"put", Container(), "Sub\\"}, "x"), "names no stored file");
  ExpectFailure(Run({"put", Container(), "a.txt\\inner.txt"}, "x"), "cannot make stored folder");
  ExpectFailure(Run({"put", Tmp.File("new.qvc"), "x", Tmp.File("absent")}), "absent");
  // A put whose input file is missing must not leave a new container behind.
  EXPECT_FALSE(fs::exists(Tmp.File("new.qvc")));
}

TEST_F(QvtoolTest, RmDeletesAStoredFileOnly) {
  PackSmallTree();
  ExpectSuccess(Run({"rm", Container(), "Sub\\x.css"}));
  Result r = Run({"ls", "-r", Container()});
  EXPECT_EQ(r.Out, "f 3 \\a.txt\nd 0 \\Sub\nd 0 \\Sub\\Deep\nf 4 \\Sub\\Deep\\y.css\n");
  ExpectFailure(Run({"rm", Container(), "Sub\\x.css"}), "no stored file");
  // rm refuses folders; rmdir below is the command for those.
  ExpectFailure(Run({"rm", Container(), "Sub"}), "is a folder");
}

TEST_F(QvtoolTest, RmdirRemovesAFolderWithItsContents) {
  PackSmallTree();
  // The leading backslash is accepted, and Sub goes together with Deep and both files.
  ExpectSuccess(Run({"rmdir", Container(), "\\Sub"}));
  Result r = Run({"ls", "-r", Container()});
  EXPECT_EQ(r.Out, "f 3 \\a.txt\n");
  ExpectFailure(Run({"rmdir", Container(), "Sub"}), "no stored folder");
  ExpectFailure(Run({"rmdir", Container(), "\\"}), "root");
}

// A folder that a cut left with a file whose map reached the disk naming
// another file's pages, as a staged copy's may: rmdir frees none of them.
TEST_F(QvtoolTest, RmdirNeverFreesPagesThatAnotherFileHolds) {
  {
    // The library is used directly and closed at the end of this block. Otherwise qvtool would
    // find the container in use.
    qv::TSingleFileSystem sfs(Container(), qv::fmCreate);
    const auto put = [&](const std::string& name, const std::string& bytes) {
      qv::TSFSFileStream s(&sfs, name, qv::fmCreate);
      s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    };
    put("\\keep.bin", Bytes(60000, 1));
    ASSERT_TRUE(sfs.ForceDirectories("\\HTML"));
    put("\\HTML\\staged.jpg", Bytes(60000, 2));
    // TSFSTestAccess reaches the internal directory, page and free-space managers that the public
    // API hides.
    qv::TDIRManager& dir = qv::TSFSTestAccess::DirManager(sfs);
    qv::TPageFileManager& pages = qv::TSFSTestAccess::PageFile(sfs);
    qv::TUserFilePageMapManager maps(pages, qv::TSFSTestAccess::FreeSpace(sfs));
    qv::TDirectoryElement keep, staged;
    dir.ReadItem(dir.FindByName("\\keep.bin"), keep);
    dir.ReadItem(dir.FindByName("\\HTML\\staged.jpg"), staged);
    // The page numbers that hold keep.bin's data.
    const auto& held = maps.GetMaps(keep).PageMap.Items();
    const std::vector<int32_t> kept(held.begin(), held.end());
    // The first map page of staged.jpg.
    const int32_t map = maps.GetMaps(staged).UFPMMap[0];
    qv::TFFPage page;
    pages.AllocPageBuffer(page);
    ASSERT_TRUE(pages.ReadPage(page, map, -1));
    // Writes keep.bin's page numbers as 4-byte little-endian words at the start of staged.jpg's
    // map page, so staged.jpg now claims keep.bin's pages.
    for (size_t k = 0; k < kept.size(); ++k) qv::PutLE<int32_t>(page.pData + k * 4, kept[k]);
    ASSERT_TRUE(pages.WritePage(page, map, -1));
  }
  // If rmdir freed these pages, the 200,000-byte put below would reuse them and overwrite
  // keep.bin.
  ExpectSuccess(Run({"rmdir", Container(), "\\HTML"}));
  EXPECT_EQ(Run({"ls", "-r", Container()}).Out, "f 60000 \\keep.bin\n");
  // A new file takes the lowest free pages.
  Spit(Tmp.Path / "new.bin", Bytes(200000, 3));
  ExpectSuccess(Run({"put", Container(), "new.bin", (Tmp.Path / "new.bin").string()}));
  EXPECT_TRUE(Run({"cat", Container(), "keep.bin"}).Out == Bytes(60000, 1)) << "keep.bin changed";
  qv::TSingleFileSystem sfs(Container(), qv::fmOpenRead);
  // Unsound reports each inconsistency it finds in the reopened container as a separate failure.
  for (const std::string& wrong : qv::test::Unsound(sfs)) ADD_FAILURE() << wrong;
}

TEST_F(QvtoolTest, AMissingContainerFails) {
  const std::string absent = Tmp.File("absent.qvc");
  ExpectFailure(Run({"ls", absent}), "");
  ExpectFailure(Run({"cat", absent, "x"}), "");
  ExpectFailure(Run({"unpack", absent, Tmp.File("out")}), "");
  ExpectFailure(Run({"rm", absent, "x"}), "");
  // Failing readers must not create the container they were asked to read.
  EXPECT_FALSE(fs::exists(absent));
}

TEST_F(QvtoolTest, AGarbageFileAsContainerFails) {
  Spit(Container(), Bytes(10000, 4));
  ExpectFailure(Run({"ls", Container()}), "");
  ExpectFailure(Run({"cat", Container(), "x"}), "");
  // An empty file must fail too, not just random bytes.
  Spit(Container(), "");
  ExpectFailure(Run({"ls", "-r", Container()}), "");
}

// Damage of every kind gives one clear line and exit 1, never a crash.
TEST_F(QvtoolTest, DamagedContainersFailWithOneLine) {
  const std::string payload = Bytes(300000, 8);
  auto build = [&] {
    // Removes the container and every part file whose name starts with c.qvc, so each case starts
    // from a fresh build.
    for (const auto& e : fs::directory_iterator(Tmp.Path))
      if (e.path().filename().string().rfind("c.qvc", 0) == 0) fs::remove(e.path());
    // Small parts, so that the data lies in several part files.
    qv::TSingleFileSystem sfs(Container(), qv::fmCreate, false, "", "", "", qv::sfsNone, 4096, 8,
                              40000);
    // The 300,000-byte payload spreads over several part files, so there are part 2 and part 3
    // files to damage.
    qv::TSFSFileStream s(&sfs, "\\big.bin", qv::fmCreate);
    s.WriteBuffer(payload.data(), static_cast<int32_t>(payload.size()));
  };
  auto flip = [&](const std::string& file, size_t at) {
    std::string bytes = Slurp(file);
    // XOR with 0x40 flips exactly one bit of the byte at that offset.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    Spit(file, bytes);
  };
  struct Case {
    const char* label;
    std::function<void()> damage;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"truncated", [&] { fs::resize_file(Container(), 300); }, {"ls", "-r"}},
      {"header checksum", [&] { flip(Container(), 280 + 20); }, {"ls"}},
      {"part signature", [&] { flip(Container(), 2); }, {"ls"}},
      {"missing part", [&] { fs::remove(Container() + "3"); }, {"cat", "", "big.bin"}},
      {"damaged data page", [&] { flip(Container() + "2", 5000); }, {"cat", "", "big.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    build();
    c.damage();
    std::vector<std::string> args = c.args;
    // An empty second argument marks where the container path goes. {"cat", "", "big.bin"} becomes
    // {"cat", c.qvc, "big.bin"}, while {"ls", "-r"} becomes {"ls", "-r", c.qvc}.
    if (args.size() > 1 && args[1].empty())
      args[1] = Container();
    else
      args.push_back(Container());
    const Result r = Run(args);
    // Only the exit code and the single-line rule are checked here; stdout is not.
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err.rfind("qvtool: ", 0), 0u) << r.Err;
    EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << r.Err;
  }
}

TEST_F(QvtoolTest, AMissingStoredNameFails) {
  PackSmallTree();
  ExpectFailure(Run({"cat", Container(), "Sub\\absent.css"}), "no stored file");
  ExpectFailure(Run({"cat", Container(), "Sub"}), "is a folder");
}

TEST_F(QvtoolTest, BadUsageGivesAUsageLine) {
  ExpectFailure(Run({}), "usage: qvtool");
  ExpectFailure(Run({"frobnicate"}), "usage: qvtool");
  ExpectFailure(Run({"cat", Container()}), "usage: qvtool cat CONTAINER NAME");
  ExpectFailure(Run({"ls", "-r"}), "usage: qvtool ls");
  ExpectFailure(Run({"pack", Container(), "a", "b"}), "usage: qvtool pack");
}

// A damaged or hostile container may hold a folder named "..": unpacking must
// refuse it before writing anything.
TEST_F(QvtoolTest, UnpackRefusesANameThatWouldEscape) {
  const fs::path src = Tmp.Path / "src";
  // The twelve-letter name is distinctive, so it can be found as raw bytes in the container image
  // below.
  fs::create_directories(src / "ABCDEFGHIJKL");
  Spit(src / "ABCDEFGHIJKL" / "f.txt", "x");
  ExpectSuccess(Run({"pack", Container(), src.string()}));

  // The name starts a 4-byte word; the directory page's checksum is a word
  // XOR, so changing bytes 8..11 (past the new NUL) by the same XOR keeps it.
  std::string image = Slurp(Container());
  // Relies on the directory page storing names as plain bytes.
  const size_t at = image.find("ABCDEFGHIJKL");
  ASSERT_NE(at, std::string::npos);
  const char patched[4] = {'.', '.', '\0', '\0'};
  for (size_t i = 0; i < 4; ++i) {
    // Each byte at +8 changes by the same XOR as the byte at +0 in its column, so the word-XOR
    // checksum stays the same. For 'A' to '.', the byte 'I' is XORed by 'A'^'.'. The NUL at +2
    // ends the name at "..", so the bytes changed at 8..11 lie past the name.
    image[at + 8 + i] = static_cast<char>(image[at + 8 + i] ^ image[at + i] ^ patched[i]);
    image[at + i] = patched[i];
  }
  Spit(Container(), image);
  const Result listed = Run({"ls", Container()});
  // The listing proves the patched page passed its checksum and really holds "..".
  ASSERT_EQ(listed.Out, "d 0 \\..\n") << listed.Err;

  const fs::path dest = Tmp.Path / "dest" / "inner";
  ExpectFailure(Run({"unpack", Container(), dest.string()}), "unsafe");
  // Not even the parent of dest may exist, and f.txt must not have landed one level up in Tmp.
  EXPECT_FALSE(fs::exists(Tmp.Path / "dest"));
  EXPECT_FALSE(fs::exists(Tmp.Path / "f.txt"));
}

// A container another program holds: a writing command is refused as in use
// and changes nothing, a create (pack, put of a new container) deletes
// nothing; readers share with readers only.
TEST_F(QvtoolTest, AContainerHeldElsewhereIsInUseAndLeftAlone) {
  {
    // Small parts, so that a create would have later parts to delete.
    qv::TSingleFileSystem sfs(Container(), qv::fmCreate, false, "", "", "", qv::sfsNone, 4096, 8,
                              20000);
    qv::TSFSFileStream s(&sfs, "\\kept.bin", qv::fmCreate);
    const std::string bytes = Bytes(60000, 7);
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // The create must have produced at least a second part file, so a create that deleted parts
  // would show.
  ASSERT_TRUE(fs::exists(Container() + "2"));
  const fs::path src = Tmp.Path / "src";
  fs::create_directories(src);
  Spit(src / "x.txt", "x");
  const std::string inUse = "File c.qvc is in use by another program.";
  // holder lives for one pass of the loop, first holding the container for writing and then for
  // reading only.
  for (const uint16_t mode : {qv::fmOpenReadWrite, qv::fmOpenRead}) {
    SCOPED_TRACE(mode);
    qv::TSingleFileSystem holder(Container(), mode);
    const auto containerFiles = [&] {
      auto files = qv::test::Snapshot(Tmp.Path);
      // Keeps only entries whose names start with c.qvc: the container and its parts.
      std::erase_if(files, [](const auto& f) { return f.first.rfind("c.qvc", 0) != 0; });
      return files;
    };
    const auto before = containerFiles();
    // A create waits for every holder; a writer only for another writer.
    ExpectFailure(Run({"pack", Container(), src.string()}), inUse);
    if (mode == qv::fmOpenReadWrite) {
      ExpectFailure(Run({"put", Container(), "new.txt"}, "new"), inUse);
      ExpectFailure(Run({"rm", Container(), "kept.bin"}), inUse);
      // Sub does not exist in this container, so the in-use refusal must come before the name is
      // looked up.
      ExpectFailure(Run({"rmdir", Container(), "Sub"}), inUse);
    }
    EXPECT_TRUE(containerFiles() == before);
    // Readers may look beside either holder.
    const Result r = Run({"ls", Container()});
    ExpectSuccess(r);
    EXPECT_EQ(r.Out, "f 60000 \\kept.bin\n");
  }
  // Once the holder is gone, the same put succeeds.
  ExpectSuccess(Run({"put", Container(), "new.txt"}, "new"));
}

TEST_F(QvtoolTest, PutRefusesToStoreTheContainerIntoItself) {
  PackSmallTree();
  const auto before = Slurp(Container());
  ExpectFailure(Run({"put", Container(), "self.qvc", Container()}), "into itself");
  // The third argument redirects stdin from the container itself, so the refusal must also catch
  // self-storing through stdin.
  ExpectFailure(Run({"put", Container(), "self.qvc"}, "", Container()), "into itself");
  EXPECT_EQ(Slurp(Container()), before);
}

// A put that fails or is killed before its input ends leaves the stored file
// byte for byte as it was; the next writing command leaves no trace of it.
TEST_F(QvtoolTest, AFailedOrKilledPutLeavesTheStoredFileAsItWas) {
  const std::string old = Bytes(5000000, 1);
  Spit(Tmp.Path / "old.bin", old);
  const fs::path folder = Tmp.Path / "folder";
  fs::create_directories(folder);
  struct Road {
    const char* label;
    std::vector<std::string> level;  // {} or {"--level", N}
    // 0 feeds a folder as input; any other value is the number of pipe bytes taken before the
    // kill.
    size_t killAfter;                // 0: the input is a folder
    std::string name = "big.bin";
  };
  const std::vector<Road> roads = {
      {"a folder as input", {}, 0},
      {"a folder as input, compressed", {"--level", "5"}, 0},
      {"killed after 1,000,000 bytes of a pipe", {}, 1000000},
      {"killed after 3,000,000 bytes of a pipe", {}, 3000000},
      {"killed after 3,000,000 bytes of a pipe, compressed", {"--level", "8"}, 3000000},
      {"killed putting a new name below new folders", {}, 3000000, "New\\Deeper\\n.bin"},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.label);
    // Each road starts from a fresh container holding big.bin and Sub\small.txt.
    fs::remove(Container());
    ExpectSuccess(Run({"put", Container(), "big.bin", Tmp.File("old.bin")}));
    ExpectSuccess(Run({"put", Container(), "Sub\\small.txt"}, "small"));
    std::vector<std::string> args{"put"};
    args.insert(args.end(), road.level.begin(), road.level.end());
    args.insert(args.end(), {Container(), road.name});
    if (road.killAfter == 0) {
      args.push_back(folder.string());
      ExpectFailure(Run(args), "cannot read '" + folder.string() + "': Is a directory");
    } else {
      // 128 + SIGKILL shows the child died by the signal and did not exit on its own first.
      EXPECT_EQ(RunKilledAfter(args, road.killAfter), 128 + SIGKILL);
    }
    const Result r = Run({"cat", Container(), "big.bin"});
    ExpectSuccess(r);
    EXPECT_EQ(r.Out.size(), old.size());
    EXPECT_TRUE(r.Out == old);
    // A writing open clears what the failed put left.
    ExpectSuccess(Run({"put", Container(), "after.txt"}, "after"));
    // Exactly these four entries: no New folder and no half-written file from the road above.
    EXPECT_EQ(Run({"ls", "-r", Container()}).Out,
              "f 5 \\after.txt\n"
              "f 5000000 \\big.bin\n"
              "d 0 \\Sub\n"
              "f 5 \\Sub\\small.txt\n");
  }
}

// A put still replaces the content: larger over smaller, compressed, smaller
// over larger, and a new name below new folders, with nothing left beside.
TEST_F(QvtoolTest, APutReplacesTheStoredFileWhole) {
  // 5,000,000 and 6,000,001 bytes, so the replacement is first larger and then smaller again.
  const std::string big = Bytes(5000000, 1), bigger = Bytes(6000001, 2);
  Spit(Tmp.Path / "big.bin", big);
  Spit(Tmp.Path / "bigger.bin", bigger);
  struct Step {
    std::vector<std::string> args;
    std::string name, input, expected;
  };
  const std::vector<Step> steps = {
      {{"put", Container(), "big.bin", Tmp.File("big.bin")}, "big.bin", {}, big},
      {{"put", Container(), "BIG.BIN", Tmp.File("bigger.bin")}, "big.bin", {}, bigger},
      {{"put", "--level", "2", Container(), "big.bin", Tmp.File("big.bin")}, "big.bin", {}, big},
      {{"put", Container(), "big.bin"}, "big.bin", "short", "short"},
      {{"put", Container(), "New\\Deeper\\n.bin"}, "new\\deeper\\N.BIN", "new", "new"},
  };
  for (const Step& step : steps) {
    ExpectSuccess(Run(step.args, step.input));
    const Result r = Run({"cat", Container(), step.name});
    ExpectSuccess(r);
    EXPECT_TRUE(r.Out == step.expected) << step.name << " holds " << r.Out.size() << " bytes";
  }
  EXPECT_EQ(Run({"ls", "-r", Container()}).Out,
            "f 5 \\big.bin\n"
            "d 0 \\New\n"
            "d 0 \\New\\Deeper\n"
            "f 3 \\New\\Deeper\\n.bin\n");
}

// Names that ls and unpack would refuse never get in, and a put that fails
// takes back the folders it made.
TEST_F(QvtoolTest, WritingCommandsRefuseDotPartsAndLeaveNoStrayFolder) {
  PackSmallTree();
  const std::string tree = Run({"ls", "-r", Container()}).Out;
  for (const std::string name :
       {"a\\..\\b", ".\\x", "x\\.\\y", "x/../y", "..", "Sub\\.", "a\\\\b", "Sub\\..\\a.txt"}) {
    SCOPED_TRACE(name);
    ExpectFailure(Run({"put", Container(), name}, "x"), "unsafe");
    ExpectFailure(Run({"rm", Container(), name}), "unsafe");
    ExpectFailure(Run({"rmdir", Container(), name}), "unsafe");
  }
  // A 260-character name is refused by put.
  ExpectFailure(Run({"put", Container(), std::string(260, 'n')}, "x"), "longer than 259");
  // A folder as input fails at its first read, before any folder is made.
  ExpectFailure(Run({"put", Container(), "New\\Deeper\\f.txt", Tmp.Path.string()}), "cannot read");
  // The whole listing is unchanged, so no New or Deeper folder was left behind.
  EXPECT_EQ(Run({"ls", "-r", Container()}).Out, tree);
}

// Names a container holds but this system cannot take stop the unpack before
// anything is written; names reach the terminal with control characters shown.
TEST_F(QvtoolTest, UnpackChecksEveryNameFirstAndNamesAreShownSafely) {
  const fs::path dest = Tmp.Path / "dest";
  PackSmallTree();
  // A name with a control character, 0x07, is accepted for storing.
  const std::string bell = "bell\x07.txt";
  ExpectSuccess(Run({"put", Container(), "Sub\\" + bell}, "ring"));
  Result r = Run({"ls", Container(), "Sub\\b*"});
  ExpectSuccess(r);
  // Control characters show as '^' followed by the character 64 higher: 0x07 becomes ^G, and ESC
  // (0x1b) becomes ^[.
  EXPECT_EQ(r.Out, "f 4 \\Sub\\bell^G.txt\n");
  r = Run({"cat", Container(), "no\x1b[2Jsuch"});
  ExpectFailure(r, "'no^[[2Jsuch'");
  // No raw escape byte reaches stderr.
  EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);

  ExpectSuccess(Run({"unpack", Container(), dest.string()}));
  EXPECT_EQ(Slurp(dest / "Sub" / bell), "ring");
  fs::remove_all(dest);

  const std::string longName = std::string(256, 'n');  // fits a container, not Linux
  ExpectSuccess(Run({"put", Container(), "Sub\\" + longName}, "x"));
  // The check runs before anything is written, so dest is never created.
  ExpectFailure(Run({"unpack", Container(), dest.string()}), "too long for this system");
  EXPECT_FALSE(fs::exists(dest));
}

// A chain of 1000 nested folders: both walks list and unpack it whole.
TEST_F(QvtoolTest, DeepTreesListAndUnpackWhole) {
  std::string path, expected;
  {
    // Made one level at a time from the folder above, as the walk goes.
    qv::TSingleFileSystem sfs(Container(), qv::fmCreate);
    for (int depth = 0; depth < 1000; ++depth) {
      path += "\\a";
      // Each "a" is created relative to the current folder, then entered, so the chain grows one
      // level at a time.
      ASSERT_TRUE(sfs.CreateDir("a"));
      ASSERT_TRUE(sfs.SetCurrentDir("a"));
      // expected is built in the same form ls prints: kind, size and full path.
      expected += "d 0 " + path + "\n";
    }
    qv::TSFSFileStream s(&sfs, "end.txt", qv::fmCreate);
    s.WriteBuffer("end", 3);
  }
  expected += "f 3 " + path + "\\end.txt\n";
  const Result r = Run({"ls", "-r", Container()});
  ExpectSuccess(r);
  EXPECT_TRUE(r.Out == expected);
  const fs::path dest = Tmp.Path / "d";
  ExpectSuccess(Run({"unpack", Container(), dest.string()}));
  fs::path deepest = dest;
  // The on-disk path mirrors the stored chain: 1000 nested folders named a.
  for (int depth = 0; depth < 1000; ++depth) deepest /= "a";
  EXPECT_EQ(Slurp(deepest / "end.txt"), "end");
}

}  // namespace
