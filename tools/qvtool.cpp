// qvtool: packs a folder tree into a container, unpacks it again, and lists,
// reads, stores and deletes single stored files. Every failure ends in one
// "qvtool: ..." line on stderr and exit code 1.  Stored names reach the
// terminal with their control characters shown as ^X, never raw.
//
// A container is opened as the store opens it: a command that writes shuts
// every other opener out, and one that reads shares with readers only, so a
// container another program holds is refused as "in use".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace {

namespace fs = std::filesystem;
using qv::TSingleFileSystem;

constexpr int32_t kChunk = 1 << 20;
// Bounds the walk's recursion whatever a damaged container holds.
constexpr size_t kMaxStoredPath = 4096;
// What this system takes for one name and for a whole path; a container
// holds names of up to 259 bytes.
constexpr size_t kMaxDiskName = NAME_MAX;
constexpr size_t kMaxDiskPath = PATH_MAX - 1;

constexpr const char* kUsage =
    "qvtool pack CONTAINER DIR | unpack CONTAINER DIR | ls [-r] CONTAINER [PATTERN] | "
    "cat CONTAINER NAME | put [--level N] CONTAINER NAME [FILE] | rm CONTAINER NAME | rmdir "
    "CONTAINER FOLDER";

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Control characters as ^X (DEL as ^?), so that no stored name can drive the terminal.
std::string Printable(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Quoted(std::string_view s) {
  return "'" + Printable(s) + "'";
}

std::string SystemFailure(const std::string& what, const std::string& path) {
  return what + " " + Quoted(path) + ": " + std::strerror(errno);
}

class Fd {
 public:
  explicit Fd(int fd) : Handle(fd) {}
  ~Fd() {
    if (Handle > STDERR_FILENO) ::close(Handle);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return Handle; }

 private:
  int Handle;
};

// Up to count bytes; fewer only at the end of the input.
size_t ReadSome(int fd, uint8_t* buffer, size_t count, const std::string& path) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(SystemFailure("cannot read", path));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void WriteAll(int fd, const uint8_t* buffer, size_t count, const std::string& path) {
  while (count > 0) {
    const ssize_t n = ::write(fd, buffer, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(SystemFailure("cannot write", path));
    buffer += n;
    count -= static_cast<size_t>(n);
  }
}

// The stored name with "\" separators and no leading one: the form ls prints
// after its own leading "\".
std::string Normalized(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '/', '\\');
  const auto start = out.find_first_not_of('\\');
  return start == std::string::npos ? std::string() : out.substr(start);
}

Failure UnsafeName(std::string_view name) {
  return Failure("refusing unsafe stored name " + Quoted(name) +
                 ": no part may be empty, \".\" or \"..\", or hold a separator");
}

// A component that, joined below a folder, stays inside it.
bool IsSafeComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

// A stored name a writing command takes: every part a safe component that
// fits a container record, so that ls and unpack can always show it again.
// One separator at the end only marks a folder.
void RequireSafeStoredName(const std::string& name) {
  std::string stored = Normalized(name);
  if (!stored.empty() && stored.back() == '\\') stored.pop_back();
  for (size_t start = 0; start <= stored.size();) {
    const size_t end = std::min(stored.find('\\', start), stored.size());
    const std::string_view part = std::string_view(stored).substr(start, end - start);
    if (!IsSafeComponent(part)) throw UnsafeName(name);
    if (part.size() > static_cast<size_t>(qv::kMaxNameLength))
      throw Failure("refusing stored name " + Quoted(name) + ": a part is longer than " +
                    std::to_string(qv::kMaxNameLength) + " bytes");
    start = end + 1;
  }
}

// --- containers ----------------------------------------------------------

struct Entry {
  std::string Path;  // from the root, "\" separators, no leading one
  std::string Name;  // the last component as stored
  bool Folder;
  uint32_t Size;  // the search gives only the low 32 bits
  size_t Depth;   // components in Path
};

// Ends a container search however the loop over it is left.
class Search {
 public:
  Search(TSingleFileSystem& sfs, const std::string& path) : Sfs(sfs) {
    Found = sfs.FindFirst(path, qv::faAnyFile, Rec) == 0;
    Open = Found;
  }
  ~Search() {
    if (Open) Sfs.FindClose(Rec);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  bool Found;
  const qv::TSearchRec& Current() const { return Rec; }
  void Next() { Found = Sfs.FindNext(Rec) == 0; }

 private:
  TSingleFileSystem& Sfs;
  qv::TSearchRec Rec;
  bool Open;
};

// ASCII case folded first, so that "a.txt" and "B.txt" sort as a reader expects.
bool ByName(const Entry& a, const Entry& b) {
  const auto folded = [](unsigned char c) { return std::tolower(c); };
  const auto diff = std::lexicographical_compare_three_way(
      a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(), [&](char x, char y) {
        return folded(static_cast<unsigned char>(x)) <=> folded(static_cast<unsigned char>(y));
      });
  return diff != 0 ? diff < 0 : a.Name < b.Name;
}

// The container's current folder moves one level down for the life of the
// object.  The walk moves this way rather than naming whole paths, which
// would cost a lookup per level for every folder of a deep tree.
class EnterFolder {
 public:
  EnterFolder(TSingleFileSystem& sfs, const Entry& e) : Sfs(sfs) {
    // A name such as ".." would lead the walk back up instead of down.
    if (!IsSafeComponent(e.Name)) throw UnsafeName(e.Path);
    if (!sfs.SetCurrentDir(e.Name)) throw Failure("cannot enter stored folder " + Quoted(e.Path));
  }
  ~EnterFolder() { Sfs.SetCurrentDir(".."); }
  EnterFolder(const EnterFolder&) = delete;
  EnterFolder& operator=(const EnterFolder&) = delete;

 private:
  TSingleFileSystem& Sfs;
};

// The current folder's entries sorted by name (the container's own order
// follows its index, not the names). prefix is the folder's path as printed:
// "" for the root, or ending with "\"; depth is its number of components.
std::vector<Entry> ListHere(TSingleFileSystem& sfs, const std::string& prefix, size_t depth,
                            const std::string& mask) {
  if (prefix.size() > kMaxStoredPath) throw Failure("folder tree too deep at " + Quoted(prefix));
  std::vector<Entry> entries;
  for (Search s(sfs, mask); s.Found; s.Next()) {
    const qv::TSearchRec& r = s.Current();
    const bool isFolder = (static_cast<uint32_t>(r.Attr) & qv::faDirectory) != 0;
    entries.push_back({prefix + r.Name, r.Name, isFolder, isFolder ? 0 : r.Size, depth + 1});
  }
  std::sort(entries.begin(), entries.end(), ByName);
  return entries;
}

void Walk(TSingleFileSystem& sfs, const std::string& prefix, size_t depth, const std::string& mask,
          bool recursive, std::vector<Entry>& out);

void Descend(TSingleFileSystem& sfs, const Entry& e, const std::string& mask,
             std::vector<Entry>& out) {
  const EnterFolder inside(sfs, e);
  Walk(sfs, e.Path + "\\", e.Depth, mask, true, out);
}

// From the current folder, once over the tree, in pre-order: each folder is
// followed by its contents. With a mask other than "*.*" the folders it does
// not match are still descended into.
void Walk(TSingleFileSystem& sfs, const std::string& prefix, size_t depth, const std::string& mask,
          bool recursive, std::vector<Entry>& out) {
  const std::vector<Entry> matches = ListHere(sfs, prefix, depth, mask);
  for (const Entry& e : matches) {
    out.push_back(e);
    if (recursive && e.Folder) Descend(sfs, e, mask, out);
  }
  if (!recursive || mask == "*.*") return;
  for (const Entry& e : ListHere(sfs, prefix, depth, "*.*"))
    if (e.Folder && !std::binary_search(matches.begin(), matches.end(), e, ByName))
      Descend(sfs, e, mask, out);
}

void StoreFile(TSingleFileSystem& sfs, const std::string& name, int fd, const std::string& source,
               qv::TSFSCompressionLevel level = qv::sfsNone) {
  qv::TSFSFileStream out(&sfs, name, qv::fmCreate, "", "", "", level);
  std::vector<uint8_t> buffer(kChunk);
  while (const size_t n = ReadSome(fd, buffer.data(), buffer.size(), source))
    out.WriteBuffer(buffer.data(), static_cast<int32_t>(n));
}

void ExtractFile(TSingleFileSystem& sfs, const std::string& name, int fd,
                 const std::string& target) {
  qv::TSFSFileStream in(&sfs, name, qv::fmOpenRead);
  std::vector<uint8_t> buffer(kChunk);
  for (int64_t left = in.GetSize(); left > 0;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(left, kChunk));
    in.ReadBuffer(buffer.data(), n);
    WriteAll(fd, buffer.data(), static_cast<size_t>(n), target);
    left -= n;
  }
}

// DirectoryExists also answers true for stored files and for wildcard
// patterns, so folders are told apart by their attribute instead.
bool IsStoredFolder(TSingleFileSystem& sfs, const std::string& name) {
  if (Normalized(name).empty()) return true;
  return sfs.FileExists(name) && (static_cast<uint32_t>(sfs.FileGetAttr(name)) & qv::faDirectory);
}

// Whether an open file is the file path names (same device and inode).
bool IsSameFile(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// A stored file, not a folder, or a Failure naming what is wrong.
void RequireStoredFile(TSingleFileSystem& sfs, const std::string& name) {
  if (IsStoredFolder(sfs, name)) throw Failure(Quoted(name) + " is a folder");
  if (!sfs.FileExists(name)) throw Failure("no stored file " + Quoted(name));
}

// --- commands ------------------------------------------------------------

void PackFolder(TSingleFileSystem& sfs, const fs::path& disk, const std::string& stored,
                const std::string& container) {
  std::vector<fs::directory_entry> entries{fs::directory_iterator(disk), {}};
  // Sorted so that a tree always packs into the same container.
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& e : entries) {
    const std::string leaf = e.path().filename().string();
    const std::string name = stored + leaf;
    const fs::file_status status = e.symlink_status();
    if (fs::is_symlink(status)) continue;
    if (leaf.find('\\') != std::string::npos)
      throw Failure("cannot store " + Quoted(e.path().string()) + ": its name holds a '\\'");
    // Stored names ignore case: a second "A" would silently replace "a".
    if (sfs.FileExists("\\" + name))
      throw Failure("cannot store " + Quoted(e.path().string()) +
                    ": another name in its folder differs only in case");
    if (fs::is_directory(status)) {
      if (!sfs.CreateDir("\\" + name)) throw Failure("cannot make stored folder " + Quoted(name));
      PackFolder(sfs, e.path(), name + "\\", container);
    } else if (fs::is_regular_file(status)) {
      const std::string path = e.path().string();
      const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (fd.Get() < 0) throw Failure(SystemFailure("cannot open", path));
      // The container may lie inside the tree it is packed from.
      if (IsSameFile(fd.Get(), container)) continue;
      StoreFile(sfs, "\\" + name, fd.Get(), path);
    }
  }
}

int Pack(const std::string& container, const std::string& dir) {
  if (!fs::is_directory(dir)) throw Failure(Quoted(dir) + " is not a folder");
  TSingleFileSystem sfs(container, qv::fmCreate);
  PackFolder(sfs, dir, "", container);
  return 0;
}

// Whether a stored path, written below dir, is a path this system takes.
std::string DiskNameProblem(const Entry& e, size_t dirLength) {
  size_t start = 0;
  for (size_t end; (end = e.Path.find('\\', start)) != std::string::npos; start = end + 1)
    if (end - start > kMaxDiskName) return "a folder name is too long for this system";
  if (e.Path.size() - start > kMaxDiskName) return "the name is too long for this system";
  if (dirLength + 1 + e.Path.size() > kMaxDiskPath) return "the path is too long for this system";
  return {};
}

int Unpack(const std::string& container, const std::string& dir) {
  TSingleFileSystem sfs(container, qv::fmOpenRead);
  std::vector<Entry> entries;
  Walk(sfs, "", 0, "*.*", true, entries);
  // Every name is checked before anything is written, so that an unpack that
  // cannot finish leaves no trace.
  const size_t dirLength = fs::absolute(dir).string().size();
  std::set<std::string> seen;
  for (const Entry& e : entries) {
    if (!IsSafeComponent(e.Name)) throw UnsafeName(e.Path);
    if (const std::string problem = DiskNameProblem(e, dirLength); !problem.empty())
      throw Failure("cannot unpack " + Quoted(e.Path) + ": " + problem);
    if (!seen.insert(e.Path).second) throw Failure(Quoted(e.Path) + " is stored twice");
  }

  fs::create_directories(dir);
  // The entries come in pre-order, so the container's current folder follows
  // them down and up one level at a time.
  std::vector<std::unique_ptr<EnterFolder>> inside;
  for (const Entry& e : entries) {
    while (inside.size() + 1 > e.Depth) inside.pop_back();
    fs::path target = dir;
    for (size_t start = 0; start <= e.Path.size();) {
      const size_t end = std::min(e.Path.find('\\', start), e.Path.size());
      target /= e.Path.substr(start, end - start);
      start = end + 1;
    }
    const std::string path = target.string();
    if (e.Folder) {
      // A symbolic link already there would lead the files below it elsewhere.
      if (!fs::is_directory(fs::symlink_status(target)) && !fs::create_directory(target))
        throw Failure("cannot make folder " + Quoted(path));
      inside.push_back(std::make_unique<EnterFolder>(sfs, e));
    } else {
      const Fd fd(
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd.Get() < 0) throw Failure(SystemFailure("cannot create", path));
      ExtractFile(sfs, e.Name, fd.Get(), path);
    }
  }
  return 0;
}

int Ls(bool recursive, const std::string& container, const std::string& pattern) {
  TSingleFileSystem sfs(container, qv::fmOpenRead);
  std::string folder = Normalized(pattern), mask;
  const auto cut = folder.rfind('\\');
  if (cut == std::string::npos) {
    mask = folder;
    folder.clear();
  } else {
    mask = folder.substr(cut + 1);
    folder.resize(cut);
    // The lines show the folder as stored, whatever case the pattern used.
    if (!IsStoredFolder(sfs, "\\" + folder) || !sfs.SetCurrentDir("\\" + folder))
      throw Failure("no stored folder " + Quoted(folder));
    folder = Normalized(sfs.GetCurrentDir());
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
  }
  if (mask.empty()) mask = "*.*";

  std::vector<Entry> entries;
  Walk(sfs, folder, std::count(folder.begin(), folder.end(), '\\'), mask, recursive, entries);
  for (const Entry& e : entries)
    std::printf("%c %u \\%s\n", e.Folder ? 'd' : 'f', static_cast<unsigned>(e.Size),
                Printable(e.Path).c_str());
  if (std::fflush(stdout) != 0) throw Failure("cannot write to standard output");
  return 0;
}

int Cat(const std::string& container, const std::string& name) {
  TSingleFileSystem sfs(container, qv::fmOpenRead);
  RequireStoredFile(sfs, name);
  ExtractFile(sfs, name, STDOUT_FILENO, "standard output");
  return 0;
}

// Folders made for a stored file, and the scratch file, are taken back unless
// the store completes.
class PutUndo {
 public:
  explicit PutUndo(TSingleFileSystem& sfs) : Sfs(sfs) {}
  ~PutUndo() {
    if (Done) return;
    if (!File.empty()) Sfs.DeleteFile(File);
    for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) Sfs.RemoveDir(*it);
  }
  PutUndo(const PutUndo&) = delete;
  PutUndo& operator=(const PutUndo&) = delete;

  std::vector<std::string> Folders;  // outermost first
  std::string File;
  bool Done = false;

 private:
  TSingleFileSystem& Sfs;
};

int Put(const std::string& container, const std::string& name, const std::string& file,
        qv::TSFSCompressionLevel level) {
  const std::string source = file.empty() ? "standard input" : file;
  // Opened first: a missing input must not leave a new container behind.
  const Fd fd(file.empty() ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw Failure(SystemFailure("cannot open", file));

  const std::string stored = Normalized(name);
  const auto cut = stored.rfind('\\');
  if (stored.empty() || cut == stored.size() - 1)
    throw Failure(Quoted(name) + " names no stored file");
  RequireSafeStoredName(name);
  const bool exists = fs::exists(container);
  // The container read into itself would grow until the disk is full.
  if (exists && IsSameFile(fd.Get(), container))
    throw Failure("refusing to store " + Quoted(container) + " into itself");
  TSingleFileSystem sfs(container, exists ? qv::fmOpenReadWrite : qv::fmCreate);
  PutUndo undo(sfs);
  // Down the folders that exist, each looked up below the last; the rest are
  // made only once the input is in, so that a kill leaves none behind.
  size_t start = 0, end = 0;
  for (; (end = stored.find('\\', start)) != std::string::npos; start = end + 1) {
    const std::string part = stored.substr(start, end - start);
    if (!IsStoredFolder(sfs, part)) break;
    sfs.SetCurrentDir(part);
  }
  if (end == std::string::npos && IsStoredFolder(sfs, stored.substr(start)))
    throw Failure(Quoted(name) + " is a folder");
  if (end != std::string::npos && sfs.FileExists(stored.substr(start, end - start)))
    throw Failure("cannot make stored folder " + Quoted("\\" + stored.substr(0, end)));

  // The input goes beside the stored file and takes its place whole once read
  // to its end: a put that fails or is killed leaves the old content.
  const std::string& scratch = TSingleFileSystem::kScratchFileName;
  undo.File = scratch;
  StoreFile(sfs, scratch, fd.Get(), source, level);
  for (; end != std::string::npos; start = end + 1, end = stored.find('\\', start)) {
    const std::string part = stored.substr(start, end - start);
    const std::string folder = "\\" + stored.substr(0, end);
    if (!sfs.CreateDir(part)) throw Failure("cannot make stored folder " + Quoted(folder));
    undo.Folders.push_back(folder);
    sfs.SetCurrentDir(part);
  }
  if (!sfs.ReplaceFile(scratch, stored.substr(start)))
    throw Failure("cannot store " + Quoted(name));
  undo.Done = true;
  return 0;
}

int Rm(const std::string& container, const std::string& name) {
  RequireSafeStoredName(name);
  TSingleFileSystem sfs(container, qv::fmOpenReadWrite);
  RequireStoredFile(sfs, name);
  if (!sfs.DeleteFile(name)) throw Failure("cannot delete " + Quoted(name));
  return 0;
}

int Rmdir(const std::string& container, const std::string& folder) {
  if (Normalized(folder).empty()) throw Failure("will not remove the root folder");
  RequireSafeStoredName(folder);
  TSingleFileSystem sfs(container, qv::fmOpenReadWrite);
  if (!IsStoredFolder(sfs, folder)) throw Failure("no stored folder " + Quoted(folder));
  // As the program drops its staging folder: a cut may have left a file in
  // it whose maps name pages another file holds.
  sfs.DropFolder(folder);
  if (sfs.FileExists(folder)) throw Failure("cannot remove " + Quoted(folder));
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError(kUsage);
  const std::string& command = args[0];
  const size_t n = args.size();
  const auto usage = [&](bool ok, const char* text) {
    if (!ok) throw UsageError(std::string("qvtool ") + text);
  };
  if (command == "pack") {
    usage(n == 3, "pack CONTAINER DIR");
    return Pack(args[1], args[2]);
  }
  if (command == "unpack") {
    usage(n == 3, "unpack CONTAINER DIR");
    return Unpack(args[1], args[2]);
  }
  if (command == "ls") {
    const bool recursive = n > 1 && args[1] == "-r";
    const size_t first = recursive ? 2 : 1;
    usage(n == first + 1 || n == first + 2, "ls [-r] CONTAINER [PATTERN]");
    return Ls(recursive, args[first], n == first + 2 ? args[first + 1] : "*.*");
  }
  if (command == "cat") {
    usage(n == 3, "cat CONTAINER NAME");
    return Cat(args[1], args[2]);
  }
  if (command == "put") {
    // --level N stores the file block-compressed: 1, 2, 5 zlib; 3, 4, 6 PPMd; 7 to 9 bzip2.
    const bool leveled = n > 2 && args[1] == "--level";
    const size_t first = leveled ? 3 : 1;
    usage(n == first + 2 || n == first + 3, "put [--level N] CONTAINER NAME [FILE]");
    int level = 0;
    if (leveled) {
      const std::string& text = args[2];
      if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        throw UsageError("qvtool put: --level takes a number from 0 to 9");
      level = text[0] - '0';
    }
    return Put(args[first], args[first + 1], n == first + 3 ? args[first + 2] : "",
               static_cast<qv::TSFSCompressionLevel>(level));
  }
  if (command == "rm") {
    usage(n == 3, "rm CONTAINER NAME");
    return Rm(args[1], args[2]);
  }
  if (command == "rmdir") {
    usage(n == 3, "rmdir CONTAINER FOLDER");
    return Rmdir(args[1], args[2]);
  }
  if (command == "-h" || command == "--help") {
    std::printf("usage: %s\n", kUsage);
    return 0;
  }
  throw UsageError(kUsage);
}

// Messages of lower layers may span lines; the tool promises one.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qvtool: usage: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvtool: %s\n", Printable(OneLine(e.what())).c_str());
  } catch (...) {
    std::fprintf(stderr, "qvtool: unexpected failure\n");
  }
  return 1;
}
