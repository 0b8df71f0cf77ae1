#pragma once
// The disks a power cut may leave.  Each write call reaches the disk whole or
// not at all, and the writes since the last sync reach it in any order, any
// of them or none; a later write to the same place wins over an earlier one
// that also arrived.  The recorder keeps, for one disk file, the file as it
// was at each sync and the writes after it; ForEachDisk builds the disks
// from them: every subset of an interval's writes when they are few, else
// each write left out alone, each write alone and seeded random halves.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <map>
#include <optional>

#include "SFSOsPosix.h"
#include "SFSStreams.h"
#include "SFSTestAccess.h"
#include "SingleFileSystem.h"

namespace qv::test {

class TCutRecorder : public TDiskFaults {
 public:
  // The file's content now is taken as on the disk: close what wrote it first.
  explicit TCutRecorder(std::string file) : File(std::move(file)), Base(ReadAll(File)) {}

  void Wrote(const std::string& file, int64_t offset, const void* data, int32_t count) override {
    if (file != File) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Pending.push_back({offset, std::vector<uint8_t>(bytes, bytes + count)});
  }
  void Synced(const std::string& file) override {
    if (file != File) return;
    ++Syncs;
    if (!Pending.empty()) Intervals.push_back({Base, std::move(Pending)});
    Pending.clear();
    Base = ReadAll(File);
  }

  struct TWrite {
    int64_t Offset;
    std::vector<uint8_t> Bytes;
  };
  struct TInterval {
    std::vector<uint8_t> Base;
    std::vector<TWrite> Writes;
  };

  // Every interval, the one still open at the end included.
  std::vector<TInterval> AllIntervals() const {
    std::vector<TInterval> all = Intervals;
    if (!Pending.empty()) all.push_back({Base, Pending});
    return all;
  }

  // Calls visit with every disk built; returns how many were built.
  int64_t ForEachDisk(const std::function<void(const std::vector<uint8_t>&)>& visit,
                      size_t exhaustiveUpTo = 8, int randomHalves = 24) const {
    int64_t built = 0;
    std::mt19937 random(20261213);
    for (const TInterval& interval : AllIntervals()) {
      const size_t n = interval.Writes.size();
      const auto build = [&](const std::function<bool(size_t)>& chosen) {
        std::vector<uint8_t> disk = interval.Base;
        for (size_t i = 0; i < n; ++i) {
          if (!chosen(i)) continue;
          const TWrite& w = interval.Writes[i];
          const auto end = static_cast<size_t>(w.Offset) + w.Bytes.size();
          if (disk.size() < end) disk.resize(end, 0);
          std::copy(w.Bytes.begin(), w.Bytes.end(), disk.begin() + w.Offset);
        }
        ++built;
        visit(disk);
      };
      if (n <= exhaustiveUpTo) {
        for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask)
          build([&](size_t i) { return ((mask >> i) & 1) != 0; });
        continue;
      }
      build([](size_t) { return false; });
      for (size_t k = 0; k < n; ++k) {
        build([&](size_t i) { return i != k; });
        build([&](size_t i) { return i == k; });
      }
      for (int h = 0; h < randomHalves; ++h) {
        std::vector<bool> pick(n);
        for (size_t i = 0; i < n; ++i) pick[i] = (random() & 1) != 0;
        build([&](size_t i) { return pick[i]; });
      }
    }
    return built;
  }

  static std::vector<uint8_t> ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteAll(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  int64_t Syncs = 0;

 private:
  std::string File;
  std::vector<uint8_t> Base;
  std::vector<TWrite> Pending;
  std::vector<TInterval> Intervals;
};

// What is wrong with a container's structures: a page held by two files or
// marked free under one, a record left in a folder that is gone, a
// replacement left marked, a scratch file left.
inline std::vector<std::string> Unsound(TSingleFileSystem& sfs) {
  std::vector<std::string> faults;
  TFreeSpaceManager& fs = TSFSTestAccess::FreeSpace(sfs);
  TDIRManager& dir = TSFSTestAccess::DirManager(sfs);
  const TDIRArray& records = dir.GetDirArray();
  TUserFilePageMapManager maps(TSFSTestAccess::PageFile(sfs), fs);
  std::map<int32_t, std::string> owner;
  for (const int32_t p : dir.GetDirPages().Items()) owner[p] = "the directory";
  for (int32_t i = 0; i < records.ItemCount(); ++i) {
    const TDirectoryElement& rec = records.Item(i);
    const std::string name(rec.Name());
    if (rec.Deleted != 0) {
      if (rec.IsDirectory == 0 && rec.FirstMapPageNo != -1)
        faults.push_back("a marked record stays: " + name);
      continue;
    }
    const int32_t parent = rec.ParentID;
    if (parent != -1 && (parent < 0 || parent >= records.ItemCount() ||
                         records.Item(parent).Deleted != 0 ||
                         records.Item(parent).IsDirectory == 0))
      faults.push_back(name + " is left in a folder that is gone");
    if ("\\" + name == TSingleFileSystem::kScratchFileName) faults.push_back("the scratch file stays");
    if (rec.IsDirectory != 0 || rec.FirstMapPageNo == -1) continue;
    try {
      TFileMaps& m = maps.GetMaps(rec);
      std::vector<int32_t> pages(m.UFPMMap.Items().begin(), m.UFPMMap.Items().end());
      pages.insert(pages.end(), m.PageMap.Items().begin(), m.PageMap.Items().end());
      for (const int32_t p : pages) {
        if (fs.IsPageFree(p)) faults.push_back("page " + std::to_string(p) + " of " + name + " is marked free");
        if (fs.IsMapPage(p)) faults.push_back("page " + std::to_string(p) + " of " + name + " is a map page");
        const auto [at, fresh] = owner.emplace(p, name);
        if (!fresh)
          faults.push_back("page " + std::to_string(p) + " is held by " + name + " and " + at->second);
      }
    } catch (const std::exception& e) {
      faults.push_back("the maps of " + name + " do not read: " + e.what());
    }
  }
  return faults;
}

// Every stored file by full name; nullopt for one that does not read.
using TStoredFiles = std::map<std::string, std::optional<std::vector<uint8_t>>>;
inline TStoredFiles StoredFiles(TSingleFileSystem& sfs) {
  TStoredFiles files;
  TDIRManager& dir = TSFSTestAccess::DirManager(sfs);
  const TDIRArray& records = dir.GetDirArray();
  std::vector<std::string> names;
  for (int32_t i = 0; i < records.ItemCount(); ++i) {
    const TDirectoryElement& rec = records.Item(i);
    if (rec.Deleted == 0 && rec.IsDirectory == 0 && !rec.Name().empty())
      names.push_back(dir.GetFullFilePath(i));
  }
  for (const std::string& name : names) {
    try {
      TSFSFileStream s(&sfs, name, fmOpenRead);
      std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
      if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      files[name] = std::move(bytes);
    } catch (const std::exception&) {
      files[name] = std::nullopt;
    }
  }
  return files;
}

// The names whose content is neither what it was before nor after.
inline std::vector<std::string> NeitherOldNorNew(const TStoredFiles& got, const TStoredFiles& before,
                                                 const TStoredFiles& after) {
  std::vector<std::string> wrong;
  std::map<std::string, int> names;
  for (const auto* files : {&got, &before, &after})
    for (const auto& [name, bytes] : *files) names[name];
  const auto value = [](const TStoredFiles& files, const std::string& name) {
    const auto at = files.find(name);
    return at == files.end() ? std::optional<std::optional<std::vector<uint8_t>>>()
                             : std::optional(at->second);
  };
  for (const auto& [name, unused] : names) {
    const auto now = value(got, name);
    if (now && !*now) {
      wrong.push_back(name + " (does not read)");
      continue;
    }
    if (now != value(before, name) && now != value(after, name)) wrong.push_back(name);
  }
  return wrong;
}

}  // namespace qv::test
