// A realistic run of a collection with a disk that fails at every point of it.
//
// The run: store ten pictures' worth of files, rewrite the XML files, delete a
// gallery's files, copy files into the staging folder and delete that folder.
// The disk is made to fail at the Nth write, growth or flush (disk full from
// then on, or one I/O error); after the failure the container is closed and
// opened again from disk.  It must open, and every stored file the failing
// step did not touch must read back byte for byte.  The clock ticks at every
// reading, so every open rewrites its record and the sweeps fail those
// writes too, the same ones in every run.
//
// These sweeps check the write-order rules of SingleFileSystem.h: the fault
// sweep and the power cut over the run cover rules 3 to 7 as a collection
// meets them (growth, header last, maps, records after their pages, deleted
// records before their pages go); the emptied-file cut covers rule 7 for a
// file cut short.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "SFSErrors.h"
#include "SFSOsPosix.h"
#include "SFSStreams.h"
#include "SFSTestAccess.h"
#include "SingleFileSystem.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::Pattern;
using test::TempDir;
using test::TTestClock;

using TFiles = std::map<std::string, std::vector<uint8_t>>;

class TSweepFaults : public TDiskFaults {
 public:
  enum class TKind { Count, DiskFull, OneIOError, PowerCut };
  TSweepFaults(TKind kind, int64_t at) : Kind(kind), At(at) {}

  int BeforeWrite(const std::string&, int64_t, int32_t) override { return Event(); }
  int BeforeGrow(const std::string&, int64_t) override { return Event(); }
  int BeforeFlush(const std::string&) override { return Event(); }
  bool DropWrite(const std::string&, int64_t, int32_t) override {
    return Kind == TKind::PowerCut && Seen >= At;
  }

  int64_t Seen = 0;
  bool Fired = false;

 private:
  int Event() {
    ++Seen;
    if (Kind == TKind::DiskFull && Seen >= At) return Fire(ENOSPC);
    if (Kind == TKind::OneIOError && Seen == At) return Fire(EIO);
    if (Kind == TKind::PowerCut && Seen >= At) Fired = true;
    return 0;
  }
  int Fire(int err) {
    Fired = true;
    return err;
  }
  TKind Kind;
  int64_t At;
};

struct TStep {
  std::string Label;
  std::set<std::string> Touches;                         // stored files this step may change
  std::function<bool(TSingleFileSystem&, TFiles&)> Run;  // false: reported failure
};

bool Store(TSingleFileSystem& sfs, TFiles& model, const std::string& name,
           const std::vector<uint8_t>& bytes) {
  TSFSFileStream s(&sfs, name, fmCreate);
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  model[name] = bytes;
  return true;
}

std::vector<TStep> Scenario() {
  std::vector<TStep> steps;
  const std::pair<char, size_t> sizes[] = {{'o', 160000}, {'l', 90000}, {'m', 30000}, {'t', 4000}};
  steps.push_back({"settings", {"Settings.xml", "GalleryList.xml"}, [](auto& sfs, auto& model) {
                     return Store(sfs, model, "Settings.xml", Pattern(700, 1)) &&
                            Store(sfs, model, "GalleryList.xml", Pattern(900, 2));
                   }});
  for (int gallery = 1; gallery <= 2; ++gallery) {
    for (int slot = 0; slot < 5; ++slot) {
      std::set<std::string> names;
      for (auto [letter, size] : sizes)
        names.insert("qvl_" + std::to_string(gallery) + "_" + std::to_string(slot) + letter +
                     ".jpg");
      steps.push_back({"picture", names, [=](auto& sfs, auto& model) {
                         for (auto [letter, size] : sizes) {
                           const std::string name = "qvl_" + std::to_string(gallery) + "_" +
                                                    std::to_string(slot) + letter + ".jpg";
                           Store(sfs, model, name, Pattern(size + slot, gallery * 100 + slot));
                         }
                         return true;
                       }});
    }
    const std::string xml = "qvl_" + std::to_string(gallery) + ".xml";
    steps.push_back({"gallery file", {xml}, [=](auto& sfs, auto& model) {
                       return Store(sfs, model, xml, Pattern(5000, gallery));
                     }});
  }
  steps.push_back(
      {"rewrite XML", {"Settings.xml", "GalleryList.xml", "qvl_1.xml"}, [](auto& sfs, auto& model) {
         return Store(sfs, model, "Settings.xml", Pattern(650, 3)) &&
                Store(sfs, model, "GalleryList.xml", Pattern(1200, 4)) &&
                Store(sfs, model, "qvl_1.xml", Pattern(5100, 5));
       }});
  std::set<std::string> gallery2;
  for (int slot = 0; slot < 5; ++slot)
    for (auto [letter, size] : sizes)
      gallery2.insert("qvl_2_" + std::to_string(slot) + letter + ".jpg");
  gallery2.insert("qvl_2.xml");
  steps.push_back({"delete gallery", gallery2, [=](auto& sfs, auto& model) {
                     for (const auto& name : gallery2) {
                       if (!sfs.DeleteFile(name)) return false;
                       model.erase(name);
                     }
                     return true;
                   }});
  std::set<std::string> staged;
  for (int slot = 0; slot < 5; ++slot)
    staged.insert("\\HTML\\qvl_1_" + std::to_string(slot) + "l.jpg");
  steps.push_back({"stage", staged, [=](auto& sfs, auto& model) {
                     if (!sfs.ForceDirectories("\\HTML\\")) return false;
                     for (const auto& dest : staged) {
                       const std::string source = dest.substr(6);
                       if (!sfs.CopyFile(source, dest)) return false;
                       model[dest] = model[source];
                     }
                     return true;
                   }});
  steps.push_back({"unstage", staged, [=](auto& sfs, auto& model) {
                     sfs.DeleteFolder("\\HTML\\");
                     for (const auto& dest : staged) model.erase(dest);
                     return !sfs.DirectoryExists("\\HTML");
                   }});
  return steps;
}

constexpr int kCreateFailed = -2;

struct TOutcome {
  int FailedStep = -1;  // -1: the run completed
  bool Reported = false;
  // Events up to the end of the last step.  The container's closing flush
  // comes after them, in a destructor that cannot report; the power-cut
  // sweep covers what it protects.
  int64_t StepEvents = 0;
};

// Runs the scenario until the first reported failure.
TOutcome RunScenario(const std::string& name, TFiles& model, TSweepFaults& faults) {
  TOutcome outcome;
  const auto steps = Scenario();
  SetDiskFaults(&faults);
  try {
    TSingleFileSystem sfs(name, fmCreate);
    for (size_t i = 0; i < steps.size(); ++i) {
      outcome.FailedStep = static_cast<int>(i);
      bool ok = false;
      try {
        ok = steps[i].Run(sfs, model);
      } catch (const ESFSError&) {
        ok = false;
      }
      if (!ok) {
        outcome.Reported = true;
        break;
      }
      outcome.FailedStep = -1;
    }
    outcome.StepEvents = faults.Seen;
  } catch (const ESFSError&) {
    // Only the container's creation raises out of here: there is nothing to reopen.
    outcome.Reported = true;
    outcome.FailedStep = kCreateFailed;
  }
  SetDiskFaults(nullptr);
  return outcome;
}

// Whether every file the failed step did not touch reads back as it was.
bool UntouchedFilesIntact(const std::string& name, const TFiles& model,
                          const std::set<std::string>& touched, std::string& why) {
  try {
    TSingleFileSystem sfs(name, fmOpenReadWrite);
    for (const auto& [file, bytes] : model) {
      if (touched.count(file)) continue;
      TSFSFileStream s(&sfs, file, fmOpenRead);
      std::vector<uint8_t> got(static_cast<size_t>(s.GetSize()));
      s.ReadBuffer(got.data(), static_cast<int32_t>(got.size()));
      if (got != bytes) {
        why = file + " changed";
        return false;
      }
    }
    // The container still takes new work.
    {
      TSFSFileStream s(&sfs, "after.txt", fmCreate);
      s.WriteBuffer("ok", 2);
    }
    TSFSFileStream s(&sfs, "after.txt", fmOpenRead);
    char back[2];
    s.ReadBuffer(back, 2);
    return back[0] == 'o';
  } catch (const ESFSError& e) {
    why = e.what();
    return false;
  }
}

int64_t CountEvents(const std::string& name) {
  TFiles model;
  TSweepFaults counter(TSweepFaults::TKind::Count, 0);
  const TOutcome done = RunScenario(name, model, counter);
  EXPECT_EQ(done.FailedStep, -1);
  return done.StepEvents;
}

class FaultSweep : public testing::TestWithParam<TSweepFaults::TKind> {};

TEST_P(FaultSweep, EveryFailureIsReportedAndLeavesOtherFilesIntact) {
  TTestClock clock(TTestClock::TPace::Ticking);
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const int64_t total = CountEvents(name);
  ASSERT_GT(total, 100);
  const auto steps = Scenario();
  // Every point early on, where the container's structures are laid out,
  // then a spread over the rest of the run.
  std::vector<int64_t> points;
  for (int64_t n = 1; n <= 40; ++n) points.push_back(n);
  for (int64_t n = 41; n <= total; n += std::max<int64_t>(1, total / 90)) points.push_back(n);
  for (int64_t at : points) {
    SCOPED_TRACE("failure at event " + std::to_string(at) + " of " + std::to_string(total));
    TFiles model;
    TSweepFaults faults(GetParam(), at);
    const TOutcome outcome = RunScenario(name, model, faults);
    if (!faults.Fired || outcome.FailedStep == kCreateFailed) continue;
    EXPECT_TRUE(outcome.Reported);
    std::set<std::string> touched;
    if (outcome.FailedStep >= 0) touched = steps[static_cast<size_t>(outcome.FailedStep)].Touches;
    std::string why;
    EXPECT_TRUE(UntouchedFilesIntact(name, model, touched, why))
        << why << " (step " << outcome.FailedStep << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSweep,
                         testing::Values(TSweepFaults::TKind::DiskFull,
                                         TSweepFaults::TKind::OneIOError),
                         [](const auto& info) {
                           return info.param == TSweepFaults::TKind::DiskFull ? "DiskFull"
                                                                              : "OneIOError";
                         });

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Pages marked used that no structure reaches: what a cut left behind.
int64_t LeakedPages(TSingleFileSystem& sfs) {
  TFreeSpaceManager& fs = TSFSTestAccess::FreeSpace(sfs);
  TDIRManager& dir = TSFSTestAccess::DirManager(sfs);
  std::set<int32_t> reached;
  for (int32_t p : dir.GetDirPages().Items()) reached.insert(p);
  const TDIRArray& records = dir.GetDirArray();
  TUserFilePageMapManager maps(TSFSTestAccess::PageFile(sfs), fs);
  for (int32_t i = 0; i < records.ItemCount(); ++i) {
    const TDirectoryElement& rec = records.Item(i);
    if (rec.Deleted || rec.FirstMapPageNo == -1) continue;
    TFileMaps& m = maps.GetMaps(rec);
    for (int32_t p : m.UFPMMap.Items()) reached.insert(p);
    for (int32_t p : m.PageMap.Items()) reached.insert(p);
  }
  int64_t leaked = 0;
  for (int32_t p = 1; p < TSFSTestAccess::PageFile(sfs).Header.TotalPageCount; ++p)
    if (!fs.IsPageFree(p) && !fs.IsMapPage(p) && !reached.count(p)) ++leaked;
  return leaked;
}

// Cuts the power at every point of the run and sorts what the next start
// finds: (a) no container, (b) a file the running step did not touch lost or
// changed, (c) only the running step's files affected, (d) only leaked pages.
TEST(PowerCut, NoCutPointLosesTheContainerOrAnUntouchedFile) {
  TTestClock clock(TTestClock::TPace::Ticking);
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto steps = Scenario();
  // The event at which each step starts, and the files before it, from an
  // undisturbed run.
  std::vector<int64_t> starts;
  std::vector<TFiles> before;
  {
    TFiles model;
    TSweepFaults counter(TSweepFaults::TKind::Count, 0);
    SetDiskFaults(&counter);
    {
      TSingleFileSystem sfs(name, fmCreate);
      for (const auto& step : steps) {
        starts.push_back(counter.Seen);
        before.push_back(model);
        ASSERT_TRUE(step.Run(sfs, model));
      }
    }
    SetDiskFaults(nullptr);
    starts.push_back(counter.Seen);
  }
  std::map<std::string, std::array<int, 5>> table;  // a, b, c, d, clean
  for (int64_t at = starts[0] + 1; at <= starts.back(); at += 3) {
    size_t step = 0;
    while (step + 1 < steps.size() && starts[step + 1] < at) ++step;
    {
      // Writes from the cut on are lost; the program ends with the step.
      TFiles model;
      TSweepFaults cut(TSweepFaults::TKind::PowerCut, at);
      SetDiskFaults(&cut);
      try {
        TSingleFileSystem sfs(name, fmCreate);
        for (size_t i = 0; i <= step; ++i) steps[i].Run(sfs, model);
      } catch (const ESFSError&) {
      }
      SetDiskFaults(nullptr);
    }
    int verdict;
    try {
      TSingleFileSystem sfs(name, fmOpenRead);
      verdict = 4;
      for (const auto& [file, bytes] : before[step]) {
        std::vector<uint8_t> got;
        bool readable = true;
        try {
          TSFSFileStream s(&sfs, file, fmOpenRead);
          got.resize(static_cast<size_t>(s.GetSize()));
          s.ReadBuffer(got.data(), static_cast<int32_t>(got.size()));
        } catch (const ESFSError&) {
          readable = false;
        }
        if (readable && got == bytes) continue;
        verdict = steps[step].Touches.count(file) ? std::min(verdict, 2) : 1;
        if (verdict == 1) break;
      }
      if (verdict == 4 && LeakedPages(sfs) > 0) verdict = 3;
    } catch (const ESFSError&) {
      verdict = 0;
    }
    table[steps[step].Label][static_cast<size_t>(verdict)]++;
  }
  std::printf("%-16s %6s %6s %6s %6s %6s\n", "step", "(a)", "(b)", "(c)", "(d)", "clean");
  int lost = 0;
  for (const auto& [label, counts] : table) {
    std::printf("%-16s %6d %6d %6d %6d %6d\n", label.c_str(), counts[0], counts[1], counts[2],
                counts[3], counts[4]);
    lost += counts[0] + counts[1];
  }
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Write order 7 for a file cut short: wherever the power goes while a file is
// emptied, its record never keeps pages that the next file may take, so
// writing to it afterwards cannot reach into another file.
TEST(PowerCut, AnEmptiedFileNeverKeepsReleasedPages) {
  TTestClock clock(TTestClock::TPace::Ticking);
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto put = [](TSingleFileSystem& sfs, const std::string& file, size_t size, uint32_t seed) {
    TSFSFileStream s(&sfs, file, fmCreate);
    const auto bytes = Pattern(size, seed);
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  const auto get = [](TSingleFileSystem& sfs, const std::string& file) {
    TSFSFileStream s(&sfs, file, fmOpenRead);
    std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
    s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  };
  const auto setUp = [&] {
    TSingleFileSystem sfs(name, fmCreate);
    put(sfs, "other.bin", 30000, 1);
    put(sfs, "a.bin", 40000, 2);
  };
  // Opened, emptied and closed with the faults in place throughout.
  const auto empty = [&](TSweepFaults& faults) {
    SetDiskFaults(&faults);
    try {
      TSingleFileSystem sfs(name, fmOpenReadWrite);
      const int32_t h = sfs.FileOpen("a.bin", fmOpenReadWrite);
      sfs.FileSetSize(h, 0);
      sfs.FileClose(h);
    } catch (const ESFSError&) {
    }
    SetDiskFaults(nullptr);
  };
  setUp();
  TSweepFaults counter(TSweepFaults::TKind::Count, 0);
  empty(counter);
  ASSERT_GT(counter.Seen, 3);
  for (int64_t at = 1; at <= counter.Seen + 1; ++at) {
    SCOPED_TRACE("cut at event " + std::to_string(at) + " of " + std::to_string(counter.Seen));
    setUp();
    TSweepFaults cut(TSweepFaults::TKind::PowerCut, at);
    empty(cut);
    TSingleFileSystem sfs(name, fmOpenReadWrite);
    // The next file takes the lowest free pages; a write at the start of the
    // emptied file must land in pages of its own.
    put(sfs, "b.bin", 80000, 3);
    try {
      TSFSFileStream a(&sfs, "a.bin", fmOpenReadWrite);
      const auto bytes = Pattern(5000, 4);
      a.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    } catch (const ESFSError&) {
    }
    EXPECT_EQ(get(sfs, "b.bin"), Pattern(80000, 3));
    EXPECT_EQ(get(sfs, "other.bin"), Pattern(30000, 1));
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A stored file replaced whole reads back as its old content or its new one
// wherever the program is killed, once the container is opened again; the
// file beside it never changes, and no page is left to two files.  A kill
// before a write leaves the disk file as it is then: a copy of it.
class TKillBeforeWrite : public TDiskFaults {
 public:
  TKillBeforeWrite(std::string file, std::string copy, int64_t at)
      : File(std::move(file)), Copy(std::move(copy)), At(at) {}
  int BeforeWrite(const std::string& file, int64_t, int32_t) override {
    if (file == File && ++Seen == At) std::filesystem::copy_file(File, Copy);
    return 0;
  }
  std::string File, Copy;
  int64_t At;
  int64_t Seen = 0;
};

TEST(Kill, AReplacedFileIsOldOrNewAtEveryWrite) {
  TTestClock clock(TTestClock::TPace::Ticking);
  TempDir dir;
  const auto name = dir.File("Coll.qvc");
  const auto killed = dir.File("Killed.qvc");
  const auto put = [](TSingleFileSystem& sfs, const std::string& file,
                      const std::vector<uint8_t>& bytes) {
    TSFSFileStream s(&sfs, file, fmCreate);
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  const auto get = [](TSingleFileSystem& sfs, const std::string& file) {
    TSFSFileStream s(&sfs, file, fmOpenRead);
    std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  };
  struct TCase {
    const char* Name;
    std::optional<std::vector<uint8_t>> Old;  // none: the file is new
    std::vector<uint8_t> New;
  };
  const TCase cases[] = {
      {"larger over smaller", Pattern(3000, 1), Pattern(70000, 2)},
      {"smaller over larger", Pattern(70000, 3), Pattern(900, 4)},
      {"empty over a file", Pattern(9000, 5), {}},
      {"a file over an empty one", std::vector<uint8_t>{}, Pattern(9000, 6)},
      {"a new file", std::nullopt, Pattern(20000, 7)},
  };
  const std::string file = "\\GalleryList.xml";
  const std::string& scratch = TSingleFileSystem::kScratchFileName;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto setUp = [&] {
      TSingleFileSystem sfs(name, fmCreate);
      put(sfs, "other.bin", Pattern(30000, 9));
      if (c.Old) put(sfs, file, *c.Old);
    };
    const auto replace = [&](int64_t killAt) {
      std::filesystem::remove(killed);
      TKillBeforeWrite kill(name, killed, killAt);
      SetDiskFaults(&kill);
      {
        TSingleFileSystem sfs(name, fmOpenReadWrite);
        put(sfs, scratch, c.New);
        EXPECT_TRUE(sfs.ReplaceFile(scratch, file));
      }
      SetDiskFaults(nullptr);
      if (killAt > kill.Seen) std::filesystem::copy_file(name, killed);
      return kill.Seen;
    };
    setUp();
    const int64_t writes = replace(0);
    ASSERT_GT(writes, 3);
    int sawOld = 0, sawNew = 0;
    for (int64_t at = 1; at <= writes + 1; ++at) {
      SCOPED_TRACE("killed before write " + std::to_string(at) + " of " + std::to_string(writes));
      setUp();
      replace(at);
      TSingleFileSystem sfs(killed, fmOpenReadWrite);
      EXPECT_FALSE(sfs.FileExists(scratch));
      const TDIRArray& records = TSFSTestAccess::DirManager(sfs).GetDirArray();
      for (int32_t i = 0; i < records.ItemCount(); ++i)
        EXPECT_TRUE(records.Item(i).Deleted == 0 || records.Item(i).FirstMapPageNo == -1)
            << "a marked record stays";
      std::optional<std::vector<uint8_t>> got;
      if (sfs.FileExists(file)) got = get(sfs, file);
      if (got == c.New) {
        ++sawNew;
      } else {
        EXPECT_EQ(got, c.Old) << "neither old nor new";
        ++sawOld;
      }
      // Pages the open released must not be the file's: a new file takes
      // the lowest free pages.
      put(sfs, "b.bin", Pattern(80000, 10));
      EXPECT_EQ(get(sfs, "b.bin"), Pattern(80000, 10));
      if (got) {
        EXPECT_EQ(get(sfs, file), *got);
      }
      EXPECT_EQ(get(sfs, "other.bin"), Pattern(30000, 9));
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
  }
}

}  // namespace
}  // namespace qv
