// Folder operations of the container handle.
#include <functional>

#include "SFSErrors.h"
#include "SFSNames.h"
#include "SingleFileSystem.h"

namespace qv {

namespace {

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

// An empty path becomes "\\"; a path already ending in either delimiter is returned unchanged.
std::string AppendPathDelimiter(const std::string& path) {
  return !path.empty() && IsDelimiter(path.back()) ? path : path + "\\";
}

// Only one trailing delimiter is removed, so "A\\\\" becomes "A\\".
std::string RemovePathDelimiter(const std::string& path) {
  return !path.empty() && IsDelimiter(path.back()) ? path.substr(0, path.size() - 1) : path;
}

// Ends a search however the loop over it is left.
class TSearchScope {
 public:
  // Holds references only, so the search record must outlive the scope.
  TSearchScope(TSingleFileSystem& sfs, TSearchRec& rec) : Sfs(sfs), Rec(rec) {}
  ~TSearchScope() { Sfs.FindClose(Rec); }
  TSearchScope(const TSearchScope&) = delete;
  TSearchScope& operator=(const TSearchScope&) = delete;

 private:
  TSingleFileSystem& Sfs;
  TSearchRec& Rec;
};

}  // namespace

std::string TSingleFileSystem::GetCurrentDir() const {
  return DirManager->GetCurrentDir();
}

bool TSingleFileSystem::SetCurrentDir(const std::string& path) {
  return DirManager->SetCurrentDir(path);
}

bool TSingleFileSystem::RemoveDir(const std::string& path) {
  return DirManager->RemoveDir(path);
}

// Unlike RemoveDir, a failure here is passed to ReportFailure with the directory manager's last
// error before returning false.
bool TSingleFileSystem::CreateDir(const std::string& path) {
  if (DirManager->CreateDir(path)) return true;
  ReportFailure(DirManager->LastError);
  return false;
}

bool TSingleFileSystem::ForceDirectories(const std::string& path) {
  if (DirManager->ForceDirectories(path)) return true;
  ReportFailure(DirManager->LastError);
  return false;
}

bool TSingleFileSystem::DirectoryExists(const std::string& path) {
  return DirManager->DirectoryExists(path);
}

int64_t TSingleFileSystem::DiskSize() {
  return PageFile->GetSFSFile().GetSize();
}

// GetFreePageCount counts bytes of data room in wholly free extents only; free pages inside partly
// used extents are not included.
int64_t TSingleFileSystem::DiskFree() {
  return FreeSpace->GetFreePageCount();
}

// Switches into the folder and back again. A path that cannot be entered counts as empty.
bool TSingleFileSystem::IsFolderEmpty(const std::string& path) {
  bool result = true;
  const std::string remembered = GetCurrentDir();
  if (SetCurrentDir(path)) {
    TSearchRec rec;
    if (FindFirst("*.*", faAnyFile, rec) == 0) {
      result = false;
      FindClose(rec);
    }
  }
  SetCurrentDir(remembered);
  return result;
}

// The trailing delimiter is dropped before splitting at the last '\\', '/' or ':'. For example,
// "A\\B\\*.txt" gives folder "A\\" + "B\\" and pattern "*.txt", but "A\\B\\" gives folder "A\\"
// and pattern "B".
int32_t TSingleFileSystem::DeleteFiles(const std::string& mask, int32_t attr, bool recursive) {
  const std::string m = RemovePathDelimiter(mask);
  const auto cut = m.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? std::string() : m.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? m : m.substr(cut + 1);
  if (pattern.empty()) pattern = "*.*";
  int32_t count = 0;

  // Recursion goes through std::function, so the lambda can call itself for each subfolder,
  // reusing the same pattern and attr.
  std::function<void(const std::string&)> worker = [&](const std::string& dir) {
    Cancel = false;
    TSearchRec rec;
    if (FindFirst(dir + pattern, attr, rec) != 0) return;
    TSearchScope scope(*this, rec);
    do {
      const std::string name = rec.Name;
      // Matched directories are emptied first when recursive, then removed. They are never
      // counted.
      if (rec.Attr & faDirectory) {
        if (recursive) worker(dir + name + "\\");
        if (!RemoveDir(dir + name))
          throw ESFSError("TSingleFileSystem.DeleteFiles - could not delete directory '" + dir +
                          name + "'");
      } else if ((rec.Attr & 0x1E & ~static_cast<uint32_t>(attr)) != 0) {
        continue;
      } else if (IsStrMatchPattern(name, pattern, true)) {
        ++count;
        DeleteFile(dir + name);
      }
    } while (FindNext(rec) == 0);
  };
  // The result counts deleted files only.
  worker(folder);
  return count;
}

// Returns 0 both for a missing folder and for an empty one. Otherwise it returns the count from
// DeleteFiles over the folder's whole tree.
int32_t TSingleFileSystem::DeleteFolder(const std::string& path) {
  if (!DirectoryExists(path)) return 0;
  if (IsFolderEmpty(path)) {
    RemoveDir(path);
    return 0;
  }
  const std::string remembered = GetCurrentDir();
  const int32_t count = DeleteFiles(AppendPathDelimiter(path) + "*.*", faAnyFile, true);
  RemoveDir(path);
  SetCurrentDir(remembered);
  return count;
}

// Marks directory records deleted in place rather than deleting files one by one. Files go through
// DropRecords; folders are then dropped level by level.
int32_t TSingleFileSystem::DropFolder(const std::string& path) {
  const int32_t top = DirManager->FindByName(path);
  if (top < 0) return 0;
  const TDIRArray& records = DirManager->GetDirArray();
  if (records.Item(top).IsDirectory == 0) return 0;
  // Depth below the folder, or -1 for a record outside it.
  const auto depthOf = [&](int32_t i) {
    int32_t depth = 0;
    for (int32_t p = i; p >= 0 && depth <= records.ItemCount(); p = records.Item(p).ParentID) {
      if (p == top) return depth;
      if (p >= records.ItemCount() || records.Item(p).Deleted != 0) break;
      ++depth;
    }
    return -1;
  };
  std::vector<int32_t> files;
  std::vector<std::vector<int32_t>> folders;  // by depth
  for (int32_t i = 0; i < records.ItemCount(); ++i) {
    const TDirectoryElement& rec = records.Item(i);
    if (rec.Deleted != 0) continue;
    const int32_t depth = depthOf(i);
    if (depth < 0) continue;
    if (rec.IsDirectory == 0) {
      // Any open file aborts the call before any record is changed.
      if (DirManager->GetOpenFiles(i) >= 1)
        throw ESFSError("TSingleFileSystem.DropFolder - a file is open: " +
                        DirManager->GetFullFilePath(i));
      files.push_back(i);
    } else {
      // The folder itself sits at depth 0, so it is marked deleted last.
      if (folders.size() <= static_cast<size_t>(depth)) folders.resize(depth + 1);
      folders[depth].push_back(i);
    }
  }
  DropRecords(files);
  // Write order 9: each level of folders goes once what it held is on the disk.
  for (auto level = folders.rbegin(); level != folders.rend(); ++level) {
    Sync();
    for (const int32_t i : *level) {
      TDirectoryElement rec;
      DirManager->ReadItem(i, rec);
      rec.Deleted = 1;
      SetCurrentTime(rec.LastWriteTime);
      rec.LastAccessTime = rec.LastWriteTime;
      DirManager->WriteItem(i, rec);
    }
  }
  if (DirManager->GetCurrentDirIndex() >= 0 && depthOf(DirManager->GetCurrentDirIndex()) >= 0)
    SetCurrentDir("\\");
  // Only files are counted; dropped folders are not.
  return static_cast<int32_t>(files.size());
}

}  // namespace qv
