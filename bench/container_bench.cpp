// The same work done three ways: stored files in one container, blobs in one
// SQLite table, and plain files in one folder. Each file is written in one
// call, read back, then a fifth of them deleted and written anew. Neither the
// SQLite nor the plain-file path calls fsync, and the container syncs only
// when it closes, after the timed phases: the numbers compare the stores' own
// work on top of the page cache, not the disk.
//
// Then the Google Benchmark cases: deletes from containers of a thousand and
// ten thousand records, whose time per delete should not depend on the
// record count. With --benchmark_filter only those cases run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::span<const uint8_t>;

struct FileClass {
  const char* Label;
  int Count;
  size_t Size;
};

constexpr FileClass kClasses[] = {
    {"100 KB", 1000, 100 * 1024},
    {"2 MB", 200, 2 * 1024 * 1024},
    {"4 KB", 5000, 4 * 1024},
};
constexpr int kClassCount = static_cast<int>(std::size(kClasses));
constexpr int kReplaceEvery = 5;  // 20% of each class

// kCheck, the final read of the rewritten files, is timed but not shown.
enum Phase { kWrite, kRead, kDelete, kRewrite, kPhaseCount, kCheck = kPhaseCount };
constexpr const char* kPhaseNames[kPhaseCount] = {"write", "read", "delete 20%", "rewrite 20%"};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what);
}

[[noreturn]] void FailErrno(const std::string& what, const std::string& path) {
  Fail(what + " " + path + ": " + std::strerror(errno));
}

// File contents are slices of one random pool, so making them costs nothing
// and every file and version still differs.
class Contents {
 public:
  Contents() : Pool(8u << 20) {
    std::mt19937_64 gen(20240611);
    for (auto& b : Pool) b = static_cast<uint8_t>(gen());
  }
  Bytes Of(int file, int version, size_t size) const {
    const uint64_t mix = static_cast<uint64_t>(file) * 2654435761u + version * 40503u + 17;
    return {Pool.data() + mix % (Pool.size() - size), size};
  }

 private:
  std::vector<uint8_t> Pool;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual void Put(const std::string& name, Bytes data) = 0;
  // Fills out, which has the expected size; a size mismatch is a failure.
  virtual void Get(const std::string& name, std::span<uint8_t> out) = 0;
  virtual void Remove(const std::string& name) = 0;
};

// Allocated bytes of everything below dir, part files and folders included.
int64_t DiskBytes(const fs::path& dir) {
  int64_t total = 0;
  struct stat st;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    if (::lstat(e.path().c_str(), &st) == 0) total += static_cast<int64_t>(st.st_blocks) * 512;
  return total;
}

class ContainerStore : public Store {
 public:
  explicit ContainerStore(const fs::path& dir)
      : Path(dir / "bench.qvc"), Sfs(Path.string(), qv::fmCreate) {}
  void Put(const std::string& name, Bytes data) override {
    qv::TSFSFileStream out(&Sfs, name, qv::fmCreate);
    out.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  void Get(const std::string& name, std::span<uint8_t> out) override {
    qv::TSFSFileStream in(&Sfs, name, qv::fmOpenRead);
    if (in.GetSize() != static_cast<int64_t>(out.size())) Fail("wrong size of " + name);
    in.ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
  }
  void Remove(const std::string& name) override {
    if (!Sfs.DeleteFile(name)) Fail("cannot delete stored file " + name);
  }

 private:
  fs::path Path;
  qv::TSingleFileSystem Sfs;
};

class SqliteStore : public Store {
 public:
  explicit SqliteStore(const fs::path& dir) : Path(dir / "bench.sqlite") {
    sqlite3* db = nullptr;
    if (sqlite3_open(Path.c_str(), &db) != SQLITE_OK) {
      sqlite3_close(db);
      Fail("cannot open " + Path.string());
    }
    Db.reset(db);
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE blobs(name TEXT PRIMARY KEY, data BLOB NOT NULL)");
    Insert = Prepare("INSERT INTO blobs(name, data) VALUES(?1, ?2)");
    Select = Prepare("SELECT data FROM blobs WHERE name = ?1");
    Delete = Prepare("DELETE FROM blobs WHERE name = ?1");
  }
  void Put(const std::string& name, Bytes data) override {
    Bind(Insert, name);
    sqlite3_bind_blob64(Insert.get(), 2, data.data(), data.size(), SQLITE_STATIC);
    Done(Insert, SQLITE_DONE);
  }
  void Get(const std::string& name, std::span<uint8_t> out) override {
    Bind(Select, name);
    if (sqlite3_step(Select.get()) != SQLITE_ROW) Fail("no blob " + name);
    const auto size = static_cast<size_t>(sqlite3_column_bytes(Select.get(), 0));
    if (size != out.size()) Fail("wrong size of " + name);
    std::memcpy(out.data(), sqlite3_column_blob(Select.get(), 0), size);
    sqlite3_reset(Select.get());
  }
  void Remove(const std::string& name) override {
    Bind(Delete, name);
    Done(Delete, SQLITE_DONE);
    if (sqlite3_changes(Db.get()) != 1) Fail("no blob " + name);
  }

 private:
  struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

  void Exec(const char* sql) {
    if (sqlite3_exec(Db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      Fail(std::string(sql) + ": " + sqlite3_errmsg(Db.get()));
  }
  Statement Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Db.get(), sql, -1, &s, nullptr) != SQLITE_OK)
      Fail(std::string(sql) + ": " + sqlite3_errmsg(Db.get()));
    return Statement(s);
  }
  void Bind(const Statement& s, const std::string& name) {
    sqlite3_bind_text(s.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  }
  void Done(const Statement& s, int expected) {
    const int rc = sqlite3_step(s.get());
    sqlite3_reset(s.get());
    if (rc != expected) Fail(std::string("SQLite: ") + sqlite3_errmsg(Db.get()));
  }

  fs::path Path;
  // Declared before the statements so that they are finalized first.
  std::unique_ptr<sqlite3, CloseDb> Db;
  Statement Insert, Select, Delete;
};

class PlainStore : public Store {
 public:
  explicit PlainStore(const fs::path& dir) : Dir(dir / "plain") { fs::create_directory(Dir); }
  void Put(const std::string& name, Bytes data) override {
    const std::string path = (Dir / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) FailErrno("cannot create", path);
    const ssize_t n = ::write(fd, data.data(), data.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(data.size())) FailErrno("cannot write", path);
  }
  void Get(const std::string& name, std::span<uint8_t> out) override {
    const std::string path = (Dir / name).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailErrno("cannot open", path);
    struct stat st;
    const bool sized = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) == out.size();
    const ssize_t n = sized ? ::read(fd, out.data(), out.size()) : -1;
    ::close(fd);
    if (n != static_cast<ssize_t>(out.size())) Fail("wrong size of " + path);
  }
  void Remove(const std::string& name) override {
    const std::string path = (Dir / name).string();
    if (::unlink(path.c_str()) != 0) FailErrno("cannot delete", path);
  }

 private:
  fs::path Dir;
};

// Seconds per phase and file class.
struct Timings {
  double Seconds[kCheck + 1][kClassCount] = {};
  int64_t DiskBytes = 0;
  double Total(int phase) const {
    double t = 0;
    for (double s : Seconds[phase]) t += s;
    return t;
  }
};

std::string NameOf(int cls, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "c%d-%05d.bin", cls, i);
  return name;
}

// File numbers unique across classes, for the contents.
int Id(int cls, int i) {
  return cls * 100000 + i;
}

void Verify(Bytes expected, std::span<const uint8_t> got, const std::string& name) {
  if (std::memcmp(expected.data(), got.data(), expected.size()) != 0)
    Fail("wrong contents of " + name);
}

Timings Exercise(Store& store, const Contents& contents) {
  Timings t;
  std::vector<uint8_t> buffer;
  // Only the store's call is timed: names, contents and checks cost every store alike.
  const auto timed = [&](int phase, int cls, auto&& call) {
    const Clock::time_point start = Clock::now();
    call();
    t.Seconds[phase][cls] += std::chrono::duration<double>(Clock::now() - start).count();
  };
  const auto put = [&](int phase, int c, int i, int version) {
    const std::string name = NameOf(c, i);
    const Bytes data = contents.Of(Id(c, i), version, kClasses[c].Size);
    timed(phase, c, [&] { store.Put(name, data); });
  };
  const auto check = [&](int phase, int c, int i, int version) {
    const std::string name = NameOf(c, i);
    buffer.resize(kClasses[c].Size);
    timed(phase, c, [&] { store.Get(name, buffer); });
    Verify(contents.Of(Id(c, i), version, kClasses[c].Size), buffer, name);
  };

  for (int c = 0; c < kClassCount; ++c)
    for (int i = 0; i < kClasses[c].Count; ++i) put(kWrite, c, i, 0);
  for (int c = 0; c < kClassCount; ++c)
    for (int i = 0; i < kClasses[c].Count; ++i) check(kRead, c, i, 0);
  for (int c = 0; c < kClassCount; ++c) {
    for (int i = 0; i < kClasses[c].Count; i += kReplaceEvery) {
      const std::string name = NameOf(c, i);
      timed(kDelete, c, [&] { store.Remove(name); });
    }
    for (int i = 0; i < kClasses[c].Count; i += kReplaceEvery) put(kRewrite, c, i, 1);
  }
  // The rewritten files and their untouched neighbours read back right.
  for (int c = 0; c < kClassCount; ++c) {
    for (int i = 0; i < kClasses[c].Count; i += kReplaceEvery) {
      check(kCheck, c, i, 1);
      if (i + 1 < kClasses[c].Count) check(kCheck, c, i + 1, 0);
    }
  }
  return t;
}

// The scratch folder goes whatever happens.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "qvbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) FailErrno("cannot make", pattern);
    Path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  fs::path Path;
};

template <class S>
Timings RunStore(const Contents& contents) {
  // Untimed: dirty pages left by the store before would otherwise be written
  // back during this one's phases.
  ::sync();
  ScratchDir dir;
  Timings t;
  {
    S store(dir.Path);
    t = Exercise(store, contents);
  }
  t.DiskBytes = DiskBytes(dir.Path);
  return t;
}

// Deletes args[1] files from a container of args[0] stored files; between
// rounds, untimed, the same files are written again into the freed records.
void BM_DeleteFiles(benchmark::State& state) {
  const auto records = static_cast<int>(state.range(0));
  const auto deletes = static_cast<int>(state.range(1));
  ScratchDir dir;
  qv::TSingleFileSystem sfs((dir.Path / "delete.qvc").string(), qv::fmCreate);
  const std::string bytes(1024, 'x');
  const auto put = [&](int i) {
    qv::TSFSFileStream out(&sfs, "\\f" + std::to_string(i), qv::fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  for (int i = 0; i < records; ++i) put(i);
  // Spread over the directory, so that no one end of it is favoured.
  const int stride = records / deletes;
  for (auto _ : state) {
    for (int k = 0; k < deletes; ++k)
      if (!sfs.DeleteFile("\\f" + std::to_string(k * stride))) state.SkipWithError("no delete");
    state.PauseTiming();
    for (int k = 0; k < deletes; ++k) put(k * stride);
    state.ResumeTiming();
  }
  state.counters["per_delete"] = benchmark::Counter(
      deletes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeleteFiles)
    ->ArgNames({"records", "deletes"})
    ->Args({1000, 500})
    ->Args({10000, 500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PrintRow(const char* phase, const char* cls, double cont, double sql, double plain) {
  std::printf("%-12s %-7s %10.3f %10.3f %10.3f %11.2f %12.2f\n", phase, cls, cont, sql, plain,
              cont / plain, cont / sql);
}

}  // namespace

int main(int argc, char** argv) {
  bool casesOnly = false;
  for (int i = 1; i < argc; ++i)
    casesOnly = casesOnly || std::string_view(argv[i]).starts_with("--benchmark_filter");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    if (casesOnly) {
      benchmark::RunSpecifiedBenchmarks();
      return 0;
    }
    const Contents contents;
    std::printf("container_bench: %d x 100 KB, %d x 2 MB, %d x 4 KB; seconds\n", kClasses[0].Count,
                kClasses[1].Count, kClasses[2].Count);
    // One store at a time, so that at most one data set sits on the disk.
    const Timings cont = RunStore<ContainerStore>(contents);
    const Timings sql = RunStore<SqliteStore>(contents);
    const Timings plain = RunStore<PlainStore>(contents);

    std::printf("%-12s %-7s %10s %10s %10s %11s %12s\n", "phase", "files", "container", "SQLite",
                "plain", "cont/plain", "cont/SQLite");
    double sums[3] = {};
    for (int p = 0; p < kPhaseCount; ++p) {
      for (int c = 0; c < kClassCount; ++c)
        PrintRow(kPhaseNames[p], kClasses[c].Label, cont.Seconds[p][c], sql.Seconds[p][c],
                 plain.Seconds[p][c]);
      PrintRow(kPhaseNames[p], "all", cont.Total(p), sql.Total(p), plain.Total(p));
      sums[0] += cont.Total(p);
      sums[1] += sql.Total(p);
      sums[2] += plain.Total(p);
    }
    PrintRow("everything", "all", sums[0], sums[1], sums[2]);
    std::printf("disk use (MiB): container %.1f, SQLite %.1f, plain %.1f\n",
                cont.DiskBytes / 1048576.0, sql.DiskBytes / 1048576.0, plain.DiskBytes / 1048576.0);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "container_bench: %s\n", e.what());
    return 1;
  }
}
