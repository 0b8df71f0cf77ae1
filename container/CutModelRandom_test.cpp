// Seeded random runs of the container's own calls, each call cut by a power
// cut at every point the cut model knows: every disk a cut during a step may
// leave opens as the program's start opens it, sound, with every file the
// step left alone as it was and every file it touched old or new; and a file
// written after that open changes nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CutModel_test.h"
#include "TestTempDir.h"

namespace qv {
namespace {

using test::Pattern;
using test::TCutRecorder;
using test::TempDir;
using TBytes = std::vector<uint8_t>;
using TFiles = std::map<std::string, TBytes>;

// The program's staging folder, dropped by every start.
const std::string kStaging = "\\HTML\\";
const std::string kFresh = "\\fresh.bin";
constexpr int32_t kPageSize = 4096;
constexpr int64_t kPartHeader = 280;
// The second free-space (PFS) map page, which is also the first page it covers.
constexpr int32_t kSecondPfsPage = 1 + 32512;
constexpr size_t kMiB = 1048576;

void Put(TSingleFileSystem& sfs, const std::string& name, const TBytes& bytes,
         TSFSCompressionLevel level = sfsNone) {
  TSFSFileStream s(&sfs, name, fmCreate, "", "", "", level);
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// As the program saves a stored file: beside the old one, then in its place.
void Replace(TSingleFileSystem& sfs, const std::string& name, const TBytes& bytes,
             TSFSCompressionLevel level = sfsNone) {
  Put(sfs, TSingleFileSystem::kScratchFileName, bytes, level);
  if (!sfs.ReplaceFile(TSingleFileSystem::kScratchFileName, name))
    throw ESFSError("cannot replace " + name);
}

// Bytes that do not pack, eight at a time: a big case writes 140 MB of them.
TBytes Noise(size_t size, uint32_t seed) {
  TBytes v(size);
  std::mt19937_64 random(seed);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    std::memcpy(v.data() + i, &word, 8);
  }
  for (; i < size; ++i) v[i] = static_cast<uint8_t>(random());
  return v;
}

// Text that the block layer packs, with stretches of noise that it cannot.
TBytes Packable(size_t size, uint32_t seed) {
  const TBytes noise = Noise(size, seed);
  static const char kText[] = "<Picture Title = \"Harbour at dusk\" Comment = \"\"/>\r\n";
  TBytes v(size);
  for (size_t i = 0; i < size; ++i)
    v[i] = (i / 4096) % 5 == 4 ? noise[i] : static_cast<uint8_t>(kText[i % (sizeof kText - 1)]);
  return v;
}

// One step: container calls, and what a cut during them may leave.
struct TStep {
  std::string What;
  std::function<void(TSingleFileSystem&)> Run = {};
  // Each of these reads as before or after the step, or as in Between; every
  // other name reads as before.
  std::set<std::string> Touched = {};
  std::map<std::string, TBytes> Between = {};
  // A file renamed is under one of its two names, never under neither.
  std::vector<std::pair<std::string, std::string>> Moved = {};
  // What the program's start does beyond the container's own open.
  std::function<void(TSingleFileSystem&)> Recover = [](TSingleFileSystem&) {};
};

enum TKind : uint8_t {
  kNewFile,
  kLarger,
  kSmaller,
  kPacked,
  kDelete,
  kRename,
  kFolderMade,
  kFolderGone,
  kPictureSet,
  kStagedRun,
  kManyFiles,
  kKindCount
};

struct TSequence {
  const char* Name;
  uint32_t Seed;
  int Steps;
  std::array<int, kKindCount> Weights;
  // New files of 33 to 35 MiB instead of up to 150 KB.
  bool Big = false;
  // The disks built of each interval.
  TCutRecorder::TOptions Cut = {};
  // Only the intervals that write this page are cut (0: every interval).
  int32_t WatchPage = 0;
  // A new container has no map pages yet: its first write adds them all.
  bool StartsEmpty = false;
  // What the run must reach to test what it is meant to.
  int32_t MinDirPages = 0;
  int32_t MinTotalPages = 0;
};

// Draws steps from the model of what the container holds, and moves the
// model to what each step leaves.
class TSequenceMaker {
 public:
  explicit TSequenceMaker(const TSequence& sequence) : Sequence(sequence), Random(sequence.Seed) {}

  TFiles Files;

  // The kinds of the steps made so far.
  std::set<TKind> Drawn;

  TStep Next() {
    const auto& w = Sequence.Weights;
    std::discrete_distribution<int> kinds(w.begin(), w.end());
    for (;;) {
      const auto kind = static_cast<TKind>(kinds(Random));
      if (std::optional<TStep> step = Make(kind)) {
        Drawn.insert(kind);
        return *step;
      }
    }
  }

 private:
  std::optional<TStep> Make(TKind kind) {
    switch (kind) {
      case kNewFile:
        return Write(Fresh(RootOrFolder()), Content(Size()), sfsNone, "a new file");
      case kLarger:
      case kSmaller: {
        const auto name = AnyFile();
        if (!name) return std::nullopt;
        const size_t old = Files[*name].size();
        const size_t size =
            kind == kLarger ? old + 1 + Below(std::max<size_t>(old, 8000)) : Below(old / 2 + 1);
        return Write(*name, Content(size), sfsNone, kind == kLarger ? "larger" : "smaller");
      }
      case kPacked: {
        const auto name = Below(2) == 0 ? AnyFile() : std::nullopt;
        // Within one block of the block layer: every disk unpacks each
        // packed file twice, and a megabyte takes a tenth of a second.
        const size_t size = 1 + Below(60000);
        const TSFSCompressionLevel levels[] = {zlibFastest, zlibNormal, zlibMax};
        return Write(name ? *name : Fresh(RootOrFolder()), Packable(size, Seed()), levels[Below(3)],
                     "packed");
      }
      case kDelete: {
        const auto name = AnyFile();
        if (!name) return std::nullopt;
        Files.erase(*name);
        return TStep{"delete " + *name,
                     [n = *name](TSingleFileSystem& sfs) {
                       if (!sfs.DeleteFile(n)) throw ESFSError("cannot delete " + n);
                     },
                     {*name}};
      }
      case kRename: {
        const auto from = AnyFile();
        if (!from) return std::nullopt;
        const std::string to = Fresh(RootOrFolder());
        Files[to] = std::move(Files[*from]);
        Files.erase(*from);
        return TStep{"rename " + *from + " to " + to,
                     [from = *from, to](TSingleFileSystem& sfs) {
                       if (!sfs.RenameFile(from, to)) throw ESFSError("cannot rename " + from);
                     },
                     {*from, to},
                     {},
                     {{*from, to}}};
      }
      case kFolderMade:
        return FolderMade();
      case kFolderGone:
        return FolderGone();
      case kPictureSet:
        return PictureSet();
      case kStagedRun:
        return StagedRun();
      case kManyFiles: {
        TStep step{"many small files"};
        std::vector<std::pair<std::string, TBytes>> put;
        for (size_t i = 4 + Below(5); i > 0; --i) {
          put.emplace_back(Fresh("\\"), Noise(Below(3000), Seed()));
          Files[put.back().first] = put.back().second;
          step.Touched.insert(put.back().first);
        }
        step.Run = [put](TSingleFileSystem& sfs) {
          for (const auto& [name, bytes] : put) Replace(sfs, name, bytes);
        };
        return step;
      }
      case kKindCount:
        break;
    }
    return std::nullopt;
  }

  TStep Write(const std::string& name, TBytes bytes, TSFSCompressionLevel level, const char* what) {
    const bool existed = Files.contains(name);
    Files[name] = bytes;
    return TStep{std::string(what) + (existed ? " over " : " as ") + name + " (" +
                     std::to_string(bytes.size()) + " bytes)",
                 [name, bytes = std::move(bytes), level](TSingleFileSystem& sfs) {
                   Replace(sfs, name, bytes, level);
                 },
                 {name}};
  }

  std::optional<TStep> FolderMade() {
    std::string folder;
    bool nested = false;
    const auto tops = TopFolders();
    if (!tops.empty() && Below(3) == 0) {
      folder = tops[Below(tops.size())];
    } else {
      folder = "\\d" + std::to_string(++Serial);
      Folders.insert(folder);
      if (Below(2) == 0) {
        folder += "\\s" + std::to_string(++Serial);
        Folders.insert(folder);
        nested = true;
      }
    }
    TStep step{"files into " + folder};
    std::vector<std::pair<std::string, TBytes>> put;
    for (size_t i = 1 + Below(3); i > 0; --i) {
      put.emplace_back(Fresh(folder + "\\"), Content(Size()));
      Files[put.back().first] = put.back().second;
      step.Touched.insert(put.back().first);
    }
    step.Run = [folder, nested, put](TSingleFileSystem& sfs) {
      if (!(nested ? sfs.ForceDirectories(folder)
                   : sfs.DirectoryExists(folder) || sfs.CreateDir(folder)))
        throw ESFSError("cannot make " + folder);
      for (const auto& [name, bytes] : put) Replace(sfs, name, bytes);
    };
    return step;
  }

  std::optional<TStep> FolderGone() {
    const auto tops = TopFolders();
    if (tops.empty()) return std::nullopt;
    const std::string folder = tops[Below(tops.size())];
    const bool drop = Below(2) == 0;
    TStep step{(drop ? "drop " : "delete ") + folder};
    for (auto it = Files.begin(); it != Files.end();) {
      if (it->first.starts_with(folder + "\\")) {
        step.Touched.insert(it->first);
        it = Files.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(
        Folders, [&](const std::string& f) { return f == folder || f.starts_with(folder + "\\"); });
    step.Run = [folder, drop](TSingleFileSystem& sfs) {
      if (drop)
        sfs.DropFolder(folder + "\\");
      else
        sfs.DeleteFolder(folder);
      if (sfs.DirectoryExists(folder)) throw ESFSError(folder + " stays");
    };
    return step;
  }

  // A picture's images: each written whole under its own name, then each
  // over its image.
  std::optional<TStep> PictureSet() {
    const std::string stem = "\\qvl_1_" + std::to_string(1 + Below(12));
    TStep step{"the picture set " + stem};
    std::vector<std::pair<std::string, TBytes>> images;
    for (const char letter : {'o', 'l', 't', 'm'}) {
      const std::string image = stem + letter + ".jpg";
      const std::string fresh = stem + letter + ".new";
      images.emplace_back(image, Noise(2000 + Below(60000), Seed()));
      Files[image] = images.back().second;
      step.Touched.insert(image);
      step.Touched.insert(fresh);
      step.Between[fresh] = images.back().second;
    }
    step.Run = [images, stem](TSingleFileSystem& sfs) {
      const auto fresh = [](const std::string& image) {
        return image.substr(0, image.size() - 4) + ".new";
      };
      // As the program stores a picture: a mark once the new images are
      // whole, the set switched together, then the mark goes.
      std::vector<std::pair<std::string, std::string>> set;
      for (const auto& [image, bytes] : images) {
        Replace(sfs, fresh(image), bytes);
        set.emplace_back(fresh(image), image);
      }
      Replace(sfs, stem + ".set", {1});
      if (!sfs.ReplaceFiles(set)) throw ESFSError("cannot replace " + stem);
      sfs.DeleteFile(stem + ".set");
    };
    // A marked set takes its places; images never marked go.
    step.Recover = [images, stem](TSingleFileSystem& sfs) {
      const bool marked = sfs.FileExists(stem + ".set");
      std::vector<std::pair<std::string, std::string>> set;
      for (const auto& [image, bytes] : images) {
        const std::string fresh = image.substr(0, image.size() - 4) + ".new";
        if (!sfs.FileExists(fresh)) continue;
        if (marked)
          set.emplace_back(fresh, image);
        else
          sfs.DeleteFile(fresh);
      }
      if (!sfs.ReplaceFiles(set)) throw ESFSError("cannot finish " + stem);
      sfs.DeleteFile(stem + ".set");
    };
    return step;
  }

  // A publish: pages written in place in the staging folder, the gallery
  // list saved meanwhile, the folder dropped at the end.
  std::optional<TStep> StagedRun() {
    std::vector<std::pair<std::string, TBytes>> staged;
    for (size_t i = 2 + Below(3); i > 0; --i)
      staged.emplace_back(kStaging + "p" + std::to_string(i) + ".html", Content(Below(40000)));
    std::optional<TBytes> list;
    TStep step{"a staged run"};
    if (Below(2) == 0) {
      list = Noise(500 + Below(6000), Seed());
      Files["\\GalleryList.xml"] = *list;
      step.Touched.insert("\\GalleryList.xml");
      step.What += " saving the gallery list";
    }
    step.Run = [staged, list](TSingleFileSystem& sfs) {
      if (!sfs.ForceDirectories(kStaging)) throw ESFSError("cannot make the staging folder");
      for (size_t i = 0; i < staged.size(); ++i) {
        Put(sfs, staged[i].first, staged[i].second);
        if (list && i == 0) Replace(sfs, "\\GalleryList.xml", *list);
      }
      sfs.DropFolder(kStaging);
    };
    return step;
  }

  std::vector<std::string> TopFolders() const {
    std::vector<std::string> tops;
    for (const std::string& f : Folders)
      if (f.find('\\', 1) == std::string::npos) tops.push_back(f);
    return tops;
  }
  std::optional<std::string> AnyFile() {
    if (Files.empty()) return std::nullopt;
    auto at = Files.begin();
    std::advance(at, static_cast<std::ptrdiff_t>(Below(Files.size())));
    return at->first;
  }
  std::string RootOrFolder() {
    std::vector<std::string> folders(Folders.begin(), Folders.end());
    const size_t pick = Below(folders.size() + 2);
    return pick < folders.size() ? folders[pick] + "\\" : "\\";
  }
  std::string Fresh(const std::string& folder) {
    return folder + "f" + std::to_string(++Serial) + ".bin";
  }
  size_t Size() {
    if (Sequence.Big) return 33 * kMiB + Below(2 * kMiB);
    switch (Below(16)) {
      case 0:
        return 0;
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        return 1 + Below(4000);
      case 13:
      case 14:
      case 15:
        return 40000 + Below(110000);
      default:
        return 4000 + Below(36000);
    }
  }
  TBytes Content(size_t size) { return Noise(size, Seed()); }
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Random() % n); }
  uint32_t Seed() { return static_cast<uint32_t>(Random()); }

  const TSequence& Sequence;
  std::mt19937 Random;
  std::set<std::string> Folders;
  int Serial = 0;
};

const TBytes* Lookup(const TFiles& files, const std::string& name) {
  const auto at = files.find(name);
  return at == files.end() ? nullptr : &at->second;
}

// The full names of the stored files.
std::set<std::string> StoredNames(TSingleFileSystem& sfs) {
  TDIRManager& dir = TSFSTestAccess::DirManager(sfs);
  const TDIRArray& records = dir.GetDirArray();
  std::set<std::string> names;
  for (int32_t i = 0; i < records.ItemCount(); ++i) {
    const TDirectoryElement& rec = records.Item(i);
    if (rec.Deleted == 0 && rec.IsDirectory == 0 && !rec.Name().empty())
      names.insert(dir.GetFullFilePath(i));
  }
  return names;
}

// Which of the candidates a stored file reads as (nullptr: none of them),
// or nullopt when it does not read.  Compared as it is read, so that a file
// of 35 MB is never held twice.
std::optional<const TBytes*> ReadsAs(TSingleFileSystem& sfs, const std::string& name,
                                     std::vector<const TBytes*> candidates) {
  static TBytes chunk(kMiB);
  try {
    TSFSFileStream s(&sfs, name, fmOpenRead);
    const auto size = static_cast<size_t>(s.GetSize());
    std::erase_if(candidates, [&](const TBytes* c) { return c == nullptr || c->size() != size; });
    for (size_t at = 0; at < size; at += chunk.size()) {
      const size_t count = std::min(chunk.size(), size - at);
      s.ReadBuffer(chunk.data(), static_cast<int32_t>(count));
      std::erase_if(candidates, [&](const TBytes* c) {
        return !std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count),
                           c->begin() + static_cast<std::ptrdiff_t>(at));
      });
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return candidates.empty() ? nullptr : candidates.front();
}

// The slots of the last directory page past the directory's count are zero:
// a record a cut left there is not the directory's, yet reads as one to
// whatever takes the header's count for more than it was.
std::vector<std::string> RecordsPastCount(TSingleFileSystem& sfs) {
  TPageFileManager& pages = TSFSTestAccess::PageFile(sfs);
  const TDIRManager& dir = TSFSTestAccess::DirManager(sfs);
  const int32_t perPage = dir.GetRecordsPerPage();
  const int32_t count = pages.Header.DirItemCount;
  const int32_t at = count / perPage;
  if (count % perPage == 0 || at >= dir.GetDirPages().ItemCount()) return {};
  TFFPage page;
  pages.AllocPageBuffer(page);
  if (!pages.ReadPage(page, dir.GetDirPages()[at], perPage * kDirRecordSize))
    return {"the last directory page does not read"};
  std::vector<std::string> faults;
  for (int32_t s = count % perPage; s < perPage; ++s) {
    const uint8_t* slot = page.pData + static_cast<size_t>(s) * kDirRecordSize;
    if (std::any_of(slot, slot + kDirRecordSize, [](uint8_t b) { return b != 0; }))
      faults.push_back("record " + std::to_string(at * perPage + s) +
                       " lies past the directory's count");
  }
  return faults;
}

// What is wrong with the disk in file, opened as the program's start opens it.
std::vector<std::string> CheckDisk(const std::string& file, const TStep& step, const TFiles& before,
                                   const TFiles& after) {
  std::vector<std::string> wrong;
  const char* doing = "the container does not open: ";
  try {
    TSingleFileSystem sfs(file, fmOpenReadWrite);
    wrong = RecordsPastCount(sfs);
    doing = "the staging folder is not dropped: ";
    sfs.DropFolder(kStaging);
    doing = "what was under way is not finished: ";
    step.Recover(sfs);
    doing = "the files do not read: ";
    for (const std::string& f : test::Unsound(sfs)) wrong.push_back(f);
    const std::set<std::string> stored = StoredNames(sfs);
    std::set<std::string> names = stored;
    for (const TFiles* files : {&before, &after})
      for (const auto& entry : *files) names.insert(entry.first);
    // What each stored file reads as; nullptr: nothing it may be.
    std::map<std::string, const TBytes*> got;
    for (const std::string& name : names) {
      const TBytes* old = Lookup(before, name);
      const TBytes* now = Lookup(after, name);
      const bool touched = step.Touched.contains(name);
      if (!stored.contains(name)) {
        if (old != nullptr && !touched) wrong.push_back(name + " is gone, untouched by the step");
        if (old != nullptr && touched && now != nullptr) wrong.push_back(name + " is gone");
        continue;
      }
      std::vector<const TBytes*> may = {old};
      if (touched) {
        may.push_back(now);
        const auto between = step.Between.find(name);
        if (between != step.Between.end()) may.push_back(&between->second);
      }
      const std::optional<const TBytes*> reads = ReadsAs(sfs, name, may);
      got[name] = reads.value_or(nullptr);
      if (!reads)
        wrong.push_back(name + " does not read");
      else if (*reads == nullptr)
        wrong.push_back(name +
                        (touched ? " is neither old nor new" : " changed, untouched by the step"));
    }
    for (const auto& [from, to] : step.Moved)
      if (!stored.contains(from) && !stored.contains(to))
        wrong.push_back(from + " is under neither name after its rename");
    // The next file takes the lowest free pages: it must find none of
    // another file's.
    doing = "the next file fails: ";
    static const TBytes fresh = Pattern(24000, 30);
    Replace(sfs, kFresh, fresh);
    sfs.Sync();
    std::set<std::string> expected = stored;
    expected.insert(kFresh);
    got[kFresh] = &fresh;
    if (StoredNames(sfs) != expected) wrong.push_back("the files changed when the next came");
    for (const auto& [name, bytes] : got)
      if (bytes != nullptr && ReadsAs(sfs, name, {bytes}) != bytes)
        wrong.push_back(name + " changed when the next file came");
    for (const std::string& f : test::Unsound(sfs)) wrong.push_back("after the next file: " + f);
  } catch (const std::exception& e) {
    wrong.push_back(doing + std::string(e.what()));
  }
  return wrong;
}

struct TOutcome {
  int StepsCut = 0;
  int64_t Built = 0;
  int64_t Lost = 0;
  std::string First;
  // The disks with each kind of fault, numbers left out.
  std::map<std::string, int64_t> Kinds;
  std::set<TKind> Drawn;
};

std::string KindOf(const std::string& fault) {
  std::string kind;
  for (const char c : fault)
    if (!std::isdigit(static_cast<unsigned char>(c)) || kind.empty() || kind.back() != '#')
      kind += std::isdigit(static_cast<unsigned char>(c)) ? '#' : c;
  return kind;
}

using test::TInstalled;

// Whether a write reaches into the page.
bool Touches(const TCutRecorder::TWrite& w, int32_t page) {
  const int64_t from = kPartHeader + static_cast<int64_t>(page) * kPageSize;
  return w.Offset < from + kPageSize && from < w.Offset + static_cast<int64_t>(w.Bytes.size());
}

TOutcome Run(const TSequence& sequence) {
  const test::TTestClock clock(test::TTestClock::TPace::Frozen);
  const TempDir dir(test::MemoryScratchRoot());
  const std::string live = dir.File("Coll.qvc");
  const std::string cut = dir.File("Cut.qvc");
  TSequenceMaker maker(sequence);
  {
    TSingleFileSystem sfs(live, fmCreate);
    if (!sequence.StartsEmpty) {
      maker.Files["\\other.bin"] = Pattern(30000, 9);
      Put(sfs, "\\other.bin", maker.Files["\\other.bin"]);
    }
  }
  TOutcome outcome;
  for (int s = 0; s < sequence.Steps; ++s) {
    const TFiles before = maker.Files;
    const TStep step = maker.Next();
    const TFiles& after = maker.Files;
    TCutRecorder recorder(live);
    if (sequence.WatchPage != 0)
      recorder.Keep = [&](const std::vector<TCutRecorder::TWrite>& writes) {
        return std::any_of(writes.begin(), writes.end(), [&](const TCutRecorder::TWrite& w) {
          return Touches(w, sequence.WatchPage);
        });
      };
    try {
      const TInstalled installed(recorder);
      TSingleFileSystem sfs(live, fmOpenReadWrite);
      step.Run(sfs);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "step " << s << ", " << step.What << ": " << e.what();
      return outcome;
    }
    {
      TSingleFileSystem sfs(live, fmOpenRead);
      std::set<std::string> names;
      bool same = true;
      for (const auto& [name, bytes] : after) {
        names.insert(name);
        same = same && ReadsAs(sfs, name, {&bytes}) == &bytes;
      }
      if (!same || StoredNames(sfs) != names) {
        ADD_FAILURE() << "step " << s << ", " << step.What << ": the container holds other files";
        return outcome;
      }
    }
    const int64_t built = recorder.ForEachDisk(
        [&](const std::vector<uint8_t>& disk) {
          TCutRecorder::WriteAll(cut, disk);
          const std::vector<std::string> wrong = CheckDisk(cut, step, before, after);
          if (!wrong.empty() && outcome.Lost++ == 0)
            outcome.First = "step " + std::to_string(s) + ", " + step.What + ": " + wrong.front();
          std::set<std::string> kinds;
          for (const std::string& fault : wrong) kinds.insert(KindOf(fault));
          for (const std::string& kind : kinds) ++outcome.Kinds[kind];
        },
        sequence.Cut);
    outcome.Built += built;
    if (built > 0) ++outcome.StepsCut;
  }
  outcome.Drawn = maker.Drawn;
  TSingleFileSystem sfs(live, fmOpenRead);
  const TSFHeader& header = TSFSTestAccess::PageFile(sfs).Header;
  EXPECT_GE(header.DirPageCount, sequence.MinDirPages);
  EXPECT_GE(header.TotalPageCount, sequence.MinTotalPages);
  return outcome;
}

void RunAll(const std::vector<TSequence>& sequences) {
  std::set<TKind> drawn, weighted;
  std::printf("%-36s %5s %7s %7s %6s  %s\n", "case", "steps", "disks", "lost", "secs",
              "first failure");
  for (const TSequence& sequence : sequences) {
    const std::string name = sequence.Name + std::string(", seed ") + std::to_string(sequence.Seed);
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    const TOutcome o = Run(sequence);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%-36s %5d %7lld %7lld %6.1f  %s\n", name.c_str(), o.StepsCut,
                static_cast<long long>(o.Built), static_cast<long long>(o.Lost), took.count(),
                o.First.c_str());
    for (const auto& [kind, disks] : o.Kinds)
      std::printf("%44s %7lld  %s\n", "", static_cast<long long>(disks), kind.c_str());
    std::fflush(stdout);
    EXPECT_GT(o.Built, 0);
    EXPECT_EQ(o.Lost, 0) << "first: " << o.First;
    drawn.insert(o.Drawn.begin(), o.Drawn.end());
    for (int k = 0; k < kKindCount; ++k)
      if (sequence.Weights[k] > 0) weighted.insert(static_cast<TKind>(k));
  }
  // The seeds are chosen so that every call the table asks for is made.
  for (const TKind kind : weighted)
    EXPECT_TRUE(drawn.contains(kind)) << "no step of kind " << static_cast<int>(kind);
}

//                                  new larger smaller packed delete rename
//                                  folder+ folder- picture staged many
constexpr std::array<int, kKindCount> kEveryCall = {3, 2, 2, 2, 2, 2, 3, 2, 2, 2, 0};

// An interval of a few writes gives every subset of them; past that the
// writes each alone and left out alone, and random halves.
TCutRecorder::TOptions Disks(size_t exhaustiveUpTo, int randomHalves, int randomTorn = 0) {
  TCutRecorder::TOptions options;
  options.ExhaustiveUpTo = exhaustiveUpTo;
  options.RandomHalves = randomHalves;
  options.Torn = randomTorn > 0;
  options.RandomTorn = randomTorn;
  options.Distinct = true;
  return options;
}

TEST(PowerCutModel, RandomCallSequencesLeaveEveryFileOldOrNew) {
  std::vector<TSequence> table;
  for (const uint32_t seed : {1u, 7u, 1234u, 90210u, 31337u, 2718281u})
    table.push_back({.Name = "mixed calls",
                     .Seed = seed,
                     .Steps = 14,
                     .Weights = kEveryCall,
                     .Cut = Disks(6, 12)});
  table.push_back({.Name = "from an empty container",
                   .Seed = 2,
                   .Steps = 4,
                   .Weights = kEveryCall,
                   .Cut = Disks(6, 12),
                   .StartsEmpty = true});
  RunAll(table);
}

TEST(PowerCutModel, RandomCallSequencesWithTornPageWrites) {
  std::vector<TSequence> table;
  for (const uint32_t seed : {3u, 15u, 21u, 57u})
    table.push_back({.Name = "torn writes",
                     .Seed = seed,
                     .Steps = 14,
                     .Weights = kEveryCall,
                     .Cut = Disks(6, 10, 12)});
  RunAll(table);
}

// Past seven records a page the directory grows a page; past eight pages it
// takes whole extents.
TEST(PowerCutModel, ADirectoryGrowingPageByPageLeavesEveryFileOldOrNew) {
  constexpr std::array<int, kKindCount> kMany = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 8};
  RunAll({{.Name = "a growing directory",
           .Seed = 5,
           .Steps = 14,
           .Weights = kMany,
           .Cut = Disks(5, 8),
           .MinDirPages = 10}});
}

// Past 32,512 pages the container adds a second free-space map page: three
// new files of 33 to 35 MiB stay below it, the fourth takes the container
// past.  Only the intervals that write that page are cut: a disk is 140 MB.
TEST(PowerCutModel, AContainerGrowingPastAFreeSpaceMapPageLeavesEveryFileOldOrNew) {
  auto disks = Disks(3, 2, 2);
  // The header and the free-space maps, which the growth changes, each on
  // its own; the rest (the new file's pages, its record) only in the random
  // disks.
  disks.Single = [](const TCutRecorder::TWrite& w) {
    const int64_t page = (w.Offset - kPartHeader) / kPageSize;
    const bool pageStart = (w.Offset - kPartHeader) % kPageSize == 0;
    return page == 0 || (pageStart && w.Bytes.size() > 8 &&
                         (w.Bytes[8] == ptPFS || w.Bytes[8] == ptGAM || w.Bytes[8] == ptSGAM));
  };
  constexpr std::array<int, kKindCount> kBig = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  RunAll({{.Name = "past a free-space map page",
           .Seed = 11,
           .Steps = 4,
           .Weights = kBig,
           .Big = true,
           .Cut = disks,
           .WatchPage = kSecondPfsPage,
           .MinTotalPages = kSecondPfsPage}});
}

}  // namespace
}  // namespace qv
