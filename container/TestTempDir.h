#pragma once
// A scratch folder for one test, removed with everything in it afterwards,
// and the files and faults the container tests share.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "SFSErrors.h"
#include "SFSOsPosix.h"

namespace qv::test {

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& parent) {
    std::random_device rd;
    Path = parent / ("qvtest-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(Path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (Path / name).string(); }
  std::filesystem::path Path;
};

// Where a test that syncs thousands of times keeps its files: a sync costs
// nothing on a memory file system, and on a disk more than all the rest.
inline std::filesystem::path MemoryScratchRoot() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
  return std::filesystem::temp_directory_path();
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Every file of a folder with its bytes, to show what an operation touched.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] =
          ReadAll(entry.path().string());
  return files;
}

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  std::mt19937 gen(seed);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// The text of the container error f raises, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ESFSError& e) {
    return e.what();
  }
  return "(no error)";
}

// A disk that is full past Limit bytes of any one file.
class TDiskLimit : public TDiskFaults {
 public:
  explicit TDiskLimit(int64_t limit) : Limit(limit) {}
  int BeforeGrow(const std::string&, int64_t newSize) override {
    return newSize > Limit ? ENOSPC : 0;
  }
  int BeforeWrite(const std::string&, int64_t offset, int32_t count) override {
    return offset + count > Limit ? ENOSPC : 0;
  }
  int64_t Limit;
};

// Records the permission bits of every disk file at its first write.
class TModeAtFirstWrite : public TDiskFaults {
 public:
  int BeforeWrite(const std::string& file, int64_t, int32_t) override {
    struct stat st;
    if (!Modes.count(file) && ::stat(file.c_str(), &st) == 0) Modes[file] = st.st_mode & 0777;
    return 0;
  }
  std::map<std::string, unsigned> Modes;
};

// The store's clock while the test lives.  A frozen clock never moves, so an
// open never rewrites its access time; a ticking one moves on a two-second
// tick at every reading, so every open does.  Either way a run and its replay
// meet the same disk events, whatever the wall clock does meanwhile.
class TTestClock : public TClock {
 public:
  enum class TPace { Frozen, Ticking };
  explicit TTestClock(TPace pace) : Pace(pace) { SetClock(this); }
  ~TTestClock() override { SetClock(nullptr); }
  TTestClock(const TTestClock&) = delete;
  TTestClock& operator=(const TTestClock&) = delete;

  int64_t UnixNow() override { return Pace == TPace::Frozen ? Now.load() : Now.fetch_add(2); }

 private:
  TPace Pace;
  std::atomic<int64_t> Now = 1'700'000'000;  // 2023-11-14, an even second
};

}  // namespace qv::test
