#pragma once
// Which data pages hold a stored file's bytes.
//
// A file's content lies in data pages (type 6), 4064 bytes each, in file
// order.  Their numbers are listed in a chain of file map pages (type 5) that
// starts at the directory record's FirstMapPageNo:
//
//   page header NextPageNo   next map page of the file, -1 in the last
//   data bytes 0..4063       1016 int32 data-page numbers; map page k lists
//                            data pages k*1016 .. k*1016+1015
//
// Entries past the file's last data page carry no meaning.  A file of size 0
// that still owns a map page (after a failed allocation) has no data pages.
#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "SFSArrays.h"
#include "SFSDirRecord.h"
#include "SFSFreeSpace.h"
#include "SFSPageFile.h"

namespace qv {

inline constexpr int32_t errDiskFull = -17;

// The two page lists of one file.
struct TFileMaps {
  TIntegerArray UFPMMap{0, 10, 25};  // map pages, chain order; [0] = FirstMapPageNo
  TIntegerArray PageMap{0, 10, 25};  // data pages, file order
};

class TUserFilePageMapManager {
 public:
  TUserFilePageMapManager(TPageFileManager& pageFile, TFreeSpaceManager& freeSpace);
  TUserFilePageMapManager(const TUserFilePageMapManager&) = delete;
  TUserFilePageMapManager& operator=(const TUserFilePageMapManager&) = delete;

  int32_t GetCoverPageCount(int64_t size) const;
  // The file's lists, from the cache or read from disk.  Valid only until the
  // next call into this manager.
  TFileMaps& GetMaps(const TDirectoryElement& fileRec);
  // New pages at file page index zeroFrom and beyond are left for the caller,
  // which writes them whole; the others are zero-filled when zeroFill is set.
  bool AppendPages(TDirectoryElement& fileRec, int32_t pageCount, bool zeroFill,
                   int32_t zeroFrom = INT32_MAX);
  void DeletePagesFromEOF(TDirectoryElement& fileRec, int32_t pageCount);
  void SaveMapPages(int32_t firstIndex, int32_t count, const TIntegerArray& pageMap,
                    const TIntegerArray& ufpmMap);
  // The data pages covering offset .. offset+size, growing the file first when
  // extend is set.
  bool GetPages(TDirectoryElement& fileRec, int64_t offset, int64_t size, bool extend,
                TIntegerArray& pages, int32_t zeroFrom = INT32_MAX);
  bool SetSize(TDirectoryElement& fileRec, bool zeroFill, int64_t newSize,
               int32_t zeroFrom = INT32_MAX);

  int32_t LastError = 0;
  size_t CachedFiles() const { return Cache.size(); }

  static constexpr size_t kCacheLimit = 100;

 private:
  TFileMaps& Insert(int32_t key);
  bool IsUsablePage(int32_t pageNo) const;

  TPageFileManager& PageFile;
  TFreeSpaceManager& FreeSpace;
  std::unordered_map<int32_t, std::unique_ptr<TFileMaps>> Cache;  // key: FirstMapPageNo
  int32_t EntriesPerMapPage;
  TIntegerArray NewPages{0, 10, 100};
};

}  // namespace qv
