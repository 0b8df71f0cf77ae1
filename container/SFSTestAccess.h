#pragma once
// The container handle's inner managers, for checks in tests: the one way a
// test reaches past the handle's public interface.
#include "SingleFileSystem.h"

namespace qv {

class TSFSTestAccess {
 public:
  static TPageFileManager& PageFile(TSingleFileSystem& sfs) { return *sfs.PageFile; }
  static TDIRManager& DirManager(TSingleFileSystem& sfs) { return *sfs.DirManager; }
  static TFreeSpaceManager& FreeSpace(TSingleFileSystem& sfs) { return *sfs.FreeSpace; }
  static int32_t OpenHandleCount(const TSingleFileSystem& sfs) { return sfs.Handles.ItemCount(); }
};

}  // namespace qv
