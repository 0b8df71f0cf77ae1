// How the container's costs grow with the number of stored files, beside
// SQLite doing the same: files in 100 folders; time to open, to find a file
// by name, to list a folder, and the resident memory an open store takes.
//
// Each measurement runs in a child process of its own, so that the memory
// figure is that of the open store alone and no cache of the writer helps.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// File i goes into folder i % kFolders, so 1000 files give 10 per folder and a listing returns 10
// entries.
constexpr int kFolders = 100;
constexpr int kLookups = 2000;
// Twice kFolders: k % kFolders lists every folder exactly twice.
constexpr int kListings = 200;

double Since(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// Reads /proc/self/status word by word, skipping the rest of each line whose key is not VmRSS:;
// the number after VmRSS: is the resident size in KiB. Returns 0 when that line is absent, so the
// memory column then reads 0.
long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

std::string FolderName(int f) {
  return "folder" + std::to_string(f);
}
// The name follows from the index alone, e.g. 42 gives folder42\picture_42l.jpg, so the measuring
// runs can rebuild any name from a random index.
std::string FileName(int i) {
  return "picture_" + std::to_string(i) + "l.jpg";
}

// Copied byte for byte through the pipe; find and list are per operation, and memory is the growth
// in resident KiB.
struct TResult {
  double OpenUs, FindUs, ListUs;
  long RssKiB;
};

// Runs fn in a child process and returns what it wrote into a pipe.
TResult InChild(const std::function<TResult()>& fn) {
  // The child leaves by _exit so that stdio buffers the parent filled before fork, such as the
  // printed header, are not flushed a second time.
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const TResult r = fn();
    if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing gives read a short count,
  // and the run aborts.
  close(fds[1]);
  TResult r{};
  if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::abort();
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

// sfs is destroyed on return, before a child opens the file.
void BuildContainer(const std::string& path, int files) {
  qv::TSingleFileSystem sfs(path, qv::fmCreate);
  for (int f = 0; f < kFolders; ++f) sfs.CreateDir("\\" + FolderName(f));
  const std::string body(100, 'x');
  for (int i = 0; i < files; ++i) {
    qv::TSFSFileStream s(&sfs, "\\" + FolderName(i % kFolders) + "\\" + FileName(i), qv::fmCreate);
    s.WriteBuffer(body.data(), static_cast<int32_t>(body.size()));
  }
}

TResult MeasureContainer(const std::string& path, int files) {
  // Sampled around the open alone, so the figure leaves out what the finds and listings add.
  const long before = RssKiB();
  auto t = Clock::now();
  qv::TSingleFileSystem sfs(path, qv::fmOpenRead);
  const double open = Since(t);
  const long rss = RssKiB() - before;
  // Seed 1 as in MeasureSqlite, so both stores look up the same files; files must be positive for
  // gen() % files.
  std::mt19937 gen(1);
  t = Clock::now();
  for (int k = 0; k < kLookups; ++k) {
    const int i = static_cast<int>(gen() % files);
    if (!sfs.FileExists("\\" + FolderName(i % kFolders) + "\\" + FileName(i))) std::abort();
  }
  const double find = Since(t) / kLookups;
  t = Clock::now();
  size_t listed = 0;
  for (int k = 0; k < kListings; ++k) {
    qv::TSearchRec rec;
    // A nonzero FindFirst result skips the folder; otherwise every entry is counted until FindNext
    // stops returning 0.
    if (sfs.FindFirst("\\" + FolderName(k % kFolders) + "\\*.*", qv::faAnyFile, rec) != 0) continue;
    do ++listed;
    while (sfs.FindNext(rec) == 0);
    sfs.FindClose(rec);
  }
  if (listed == 0) std::abort();
  return {open, find, Since(t) / kListings, rss};
}

// SQLITE_DONE and SQLITE_ROW are success results of sqlite3_step, so one check serves exec and
// step.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void BuildSqlite(const std::string& path, int files) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  // Journal and sync are off for build speed; the unique index on (folder, name) serves the lookup
  // and the per-folder listing, and BEGIN opens the one transaction the COMMIT below closes.
  Check(sqlite3_exec(db,
                     "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE files(folder TEXT, name TEXT COLLATE NOCASE, data BLOB);"
                     "CREATE UNIQUE INDEX byname ON files(folder, name); BEGIN;",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* put = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO files VALUES(?, ?, ?)", -1, &put, nullptr), db);
  const std::string body(100, 'x');
  for (int i = 0; i < files; ++i) {
    const std::string folder = FolderName(i % kFolders), name = FileName(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, since folder and name die with each iteration.
    sqlite3_bind_text(put, 1, folder.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(put, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(put, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    Check(sqlite3_step(put), db);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

TResult MeasureSqlite(const std::string& path, int files) {
  const long before = RssKiB();
  auto t = Clock::now();
  sqlite3* db = nullptr;
  // The open time also covers preparing both statements.
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* list = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT 1 FROM files WHERE folder = ? AND name = ?", -1, &find,
                           nullptr),
        db);
  Check(sqlite3_prepare_v2(db, "SELECT name FROM files WHERE folder = ?", -1, &list, nullptr), db);
  const double open = Since(t);
  std::mt19937 gen(1);
  t = Clock::now();
  for (int k = 0; k < kLookups; ++k) {
    const int i = static_cast<int>(gen() % files);
    const std::string folder = FolderName(i % kFolders), name = FileName(i);
    sqlite3_bind_text(find, 1, folder.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(find, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(find) != SQLITE_ROW) std::abort();
    sqlite3_reset(find);
  }
  const double findUs = Since(t) / kLookups;
  t = Clock::now();
  size_t listed = 0;
  for (int k = 0; k < kListings; ++k) {
    const std::string folder = FolderName(k % kFolders);
    sqlite3_bind_text(list, 1, folder.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(list) == SQLITE_ROW) ++listed;
    sqlite3_reset(list);
  }
  if (listed == 0) std::abort();
  const double listUs = Since(t) / kListings;
  // Unlike the container, memory is sampled after the finds and listings, so it includes what they
  // brought in.
  const long rss = RssKiB() - before;
  sqlite3_finalize(find);
  sqlite3_finalize(list);
  sqlite3_close(db);
  return {open, findUs, listUs, rss};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 10000, 50000};
  // A single argument replaces the three sizes with one count.
  if (argc > 1) sizes = {std::atoi(argv[1])};
  const fs::path dir = fs::temp_directory_path() / ("qv-scale-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("files in %d folders; open in ms, find and list in us, memory in KiB\n", kFolders);
  std::printf("%8s %-10s %10s %10s %10s %10s %10s\n", "files", "store", "build s", "open", "find",
              "list", "memory");
  for (int files : sizes) {
    const std::string qvc = (dir / "scale.qvc").string(), db = (dir / "scale.db").string();
    auto t = Clock::now();
    // Builds are timed in the parent, in seconds; only the measurements run in children.
    BuildContainer(qvc, files);
    const double buildContainer = Since(t) / 1e6;
    t = Clock::now();
    BuildSqlite(db, files);
    const double buildSqlite = Since(t) / 1e6;
    const TResult c = InChild([&] { return MeasureContainer(qvc, files); });
    const TResult s = InChild([&] { return MeasureSqlite(db, files); });
    std::printf("%8d %-10s %10.2f %10.2f %10.2f %10.1f %10ld\n", files, "container", buildContainer,
                c.OpenUs / 1000, c.FindUs, c.ListUs, c.RssKiB);
    std::printf("%8d %-10s %10.2f %10.2f %10.2f %10.1f %10ld\n", files, "SQLite", buildSqlite,
                s.OpenUs / 1000, s.FindUs, s.ListUs, s.RssKiB);
    fs::remove(qvc);
    fs::remove(db);
  }
  fs::remove_all(dir);
  return 0;
}
