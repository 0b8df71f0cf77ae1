#pragma once
// The disks a power cut may leave.  Each write call reaches the disk whole or
// not at all, and the writes since the last sync reach it in any order, any
// of them or none; a later write to the same place wins over an earlier one
// that also arrived.  The recorder keeps, for one disk file, the file as it
// was at each sync and the writes after it; ForEachDisk builds the disks
// from them: every subset of an interval's writes when they are few, else
// each write left out alone, each write alone and seeded random halves.
//
// A disk writes whole 4096-byte blocks of the file, and a page lies 280
// bytes (the part header) into a block, so one page write spans two blocks
// and a cut may keep one of them only.  Torn disks, when asked for, split a
// write at the first block boundary inside it and keep one side.
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <map>
#include <optional>

#include "SFSOsPosix.h"
#include "SFSStreams.h"
#include "SFSTestAccess.h"
#include "SingleFileSystem.h"

namespace qv::test {

// Faults installed for the disk files of the process while it lives.
class TInstalled {
 public:
  explicit TInstalled(TDiskFaults& faults) { SetDiskFaults(&faults); }
  ~TInstalled() { SetDiskFaults(nullptr); }
  TInstalled(const TInstalled&) = delete;
  TInstalled& operator=(const TInstalled&) = delete;
};

class TCutRecorder : public TDiskFaults {
 public:
  static constexpr int64_t kDiskBlockSize = 4096;

  struct TWrite {
    int64_t Offset;
    std::vector<uint8_t> Bytes;
  };
  struct TInterval {
    std::vector<uint8_t> Base;
    std::vector<TWrite> Writes;
  };

  // Which disks ForEachDisk builds of each interval.
  struct TOptions {
    // Every subset of the writes when there are no more of them than this.
    size_t ExhaustiveUpTo = 8;
    int RandomHalves = 24;
    // Disks with one write torn each way, the other writes all kept and all
    // lost, and seeded random disks mixing torn, whole and lost writes.
    bool Torn = false;
    int RandomTorn = 8;
    // The writes left out alone, kept alone and torn alone; the others vary
    // only in the random disks.  Empty: every write.
    std::function<bool(const TWrite&)> Single;
    // A disk the same as one built before from its interval (by a hash of
    // its bytes) is not built again: a torn write whose cut-off side holds
    // what was there already is the whole write or none of it, and a page
    // written twice leaves the same disk with either write.
    bool Distinct = false;
  };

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
    if (!Pending.empty() && (!Keep || Keep(Pending)))
      Intervals.push_back({Base, std::move(Pending)});
    Pending.clear();
    ReadInto(File, Base);
  }

  // The intervals kept; empty: all.  The file is read back at every sync
  // all the same, but only what is kept stays in memory.
  std::function<bool(const std::vector<TWrite>&)> Keep;

  // Every interval, the one still open at the end included.
  std::vector<TInterval> AllIntervals() const {
    std::vector<TInterval> all = Intervals;
    if (!Pending.empty() && (!Keep || Keep(Pending))) all.push_back({Base, Pending});
    return all;
  }

  // Calls visit with every disk built; returns how many were built.
  int64_t ForEachDisk(const std::function<void(const std::vector<uint8_t>&)>& visit,
                      size_t exhaustiveUpTo = 8, int randomHalves = 24) const {
    TOptions options;
    options.ExhaustiveUpTo = exhaustiveUpTo;
    options.RandomHalves = randomHalves;
    return ForEachDisk(visit, options);
  }

  int64_t ForEachDisk(const std::function<void(const std::vector<uint8_t>&)>& visit,
                      const TOptions& options) const {
    int64_t built = 0;
    std::mt19937 random(20261213);
    std::vector<uint8_t> disk;
    const bool open = !Pending.empty() && (!Keep || Keep(Pending));
    for (size_t at = 0; at < Intervals.size() + (open ? 1 : 0); ++at) {
      // The open interval is not copied: its base may be 140 MB.
      const TIntervalView interval = at < Intervals.size()
                                         ? TIntervalView{Intervals[at].Base, Intervals[at].Writes}
                                         : TIntervalView{Base, Pending};
      const size_t n = interval.Writes.size();
      std::unordered_set<size_t> seen;
      const auto build = [&](const std::function<TArrival(size_t)>& arrival) {
        disk.assign(interval.Base.begin(), interval.Base.end());
        for (size_t i = 0; i < n; ++i) Apply(interval.Writes[i], arrival(i), disk);
        const std::string_view bytes(reinterpret_cast<const char*>(disk.data()), disk.size());
        if (options.Distinct && !seen.insert(std::hash<std::string_view>{}(bytes)).second) return;
        ++built;
        visit(disk);
      };
      const auto whole = [&](const std::function<bool(size_t)>& chosen) {
        build([&](size_t i) { return chosen(i) ? TArrival::Whole : TArrival::Lost; });
      };
      const auto single = [&](size_t k) {
        return !options.Single || options.Single(interval.Writes[k]);
      };
      if (n <= options.ExhaustiveUpTo) {
        for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask)
          whole([&](size_t i) { return ((mask >> i) & 1) != 0; });
      } else {
        whole([](size_t) { return false; });
        for (size_t k = 0; k < n; ++k) {
          if (!single(k)) continue;
          whole([&](size_t i) { return i != k; });
          whole([&](size_t i) { return i == k; });
        }
        for (int h = 0; h < options.RandomHalves; ++h) {
          std::vector<bool> pick(n);
          for (size_t i = 0; i < n; ++i) pick[i] = (random() & 1) != 0;
          whole([&](size_t i) { return pick[i]; });
        }
      }
      if (!options.Torn) continue;
      for (size_t k = 0; k < n; ++k) {
        if (!single(k) || !Torn(interval.Writes[k])) continue;
        for (const TArrival side : {TArrival::FirstBlock, TArrival::Rest})
          for (const TArrival others : {TArrival::Whole, TArrival::Lost})
            build([&](size_t i) { return i == k ? side : others; });
      }
      for (int r = 0; r < options.RandomTorn; ++r) {
        std::vector<TArrival> pick(n);
        for (size_t i = 0; i < n; ++i) {
          const auto roll = random() % 4;
          pick[i] = roll == 0   ? TArrival::Lost
                    : roll == 1 ? TArrival::Whole
                    : !Torn(interval.Writes[i])
                        ? (roll == 2 ? TArrival::Lost : TArrival::Whole)
                        : (roll == 2 ? TArrival::FirstBlock : TArrival::Rest);
        }
        build([&](size_t i) { return pick[i]; });
      }
    }
    return built;
  }

  static std::vector<uint8_t> ReadAll(const std::string& file) {
    std::vector<uint8_t> bytes;
    ReadInto(file, bytes);
    return bytes;
  }
  // Into a buffer kept from the last time: a 140 MB container is read back
  // at every sync.
  static void ReadInto(const std::string& file, std::vector<uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    bytes.resize(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void WriteAll(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  int64_t Syncs = 0;

 private:
  struct TIntervalView {
    const std::vector<uint8_t>& Base;
    const std::vector<TWrite>& Writes;
  };

  // What of one write a cut leaves: none of it, all of it, or one side of
  // the first block boundary inside it.
  enum class TArrival : uint8_t { Lost, Whole, FirstBlock, Rest };

  // The first block boundary inside the write, or 0 when it lies in one block.
  static int64_t FirstBoundary(const TWrite& w) {
    const int64_t boundary = (w.Offset / kDiskBlockSize + 1) * kDiskBlockSize;
    return boundary < w.Offset + static_cast<int64_t>(w.Bytes.size()) ? boundary : 0;
  }
  static bool Torn(const TWrite& w) { return FirstBoundary(w) != 0; }

  static void Apply(const TWrite& w, TArrival arrival, std::vector<uint8_t>& disk) {
    if (arrival == TArrival::Lost) return;
    size_t from = 0, to = w.Bytes.size();
    if (arrival != TArrival::Whole) {
      const auto split = static_cast<size_t>(FirstBoundary(w) - w.Offset);
      (arrival == TArrival::FirstBlock ? to : from) = split;
    }
    const auto end = static_cast<size_t>(w.Offset) + to;
    if (disk.size() < end) disk.resize(end, 0);
    std::copy(w.Bytes.begin() + static_cast<std::ptrdiff_t>(from),
              w.Bytes.begin() + static_cast<std::ptrdiff_t>(to),
              disk.begin() + w.Offset + static_cast<std::ptrdiff_t>(from));
  }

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
    if (parent != -1 &&
        (parent < 0 || parent >= records.ItemCount() || records.Item(parent).Deleted != 0 ||
         records.Item(parent).IsDirectory == 0))
      faults.push_back(name + " is left in a folder that is gone");
    if ("\\" + name == TSingleFileSystem::kScratchFileName)
      faults.push_back("the scratch file stays");
    if (rec.IsDirectory != 0 || rec.FirstMapPageNo == -1) continue;
    try {
      TFileMaps& m = maps.GetMaps(rec);
      std::vector<int32_t> pages(m.UFPMMap.Items().begin(), m.UFPMMap.Items().end());
      pages.insert(pages.end(), m.PageMap.Items().begin(), m.PageMap.Items().end());
      for (const int32_t p : pages) {
        if (fs.IsPageFree(p))
          faults.push_back("page " + std::to_string(p) + " of " + name + " is marked free");
        if (fs.IsMapPage(p))
          faults.push_back("page " + std::to_string(p) + " of " + name + " is a map page");
        const auto [at, fresh] = owner.emplace(p, name);
        if (!fresh)
          faults.push_back("page " + std::to_string(p) + " is held by " + name + " and " +
                           at->second);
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
inline std::vector<std::string> NeitherOldNorNew(const TStoredFiles& got,
                                                 const TStoredFiles& before,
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
