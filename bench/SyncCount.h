#pragma once
// The syncs of the process's disk files while one of these lives: what a
// command asks of the disk, told beside its time.
#include <map>
#include <string>

#include "container/SFSOsPosix.h"

namespace qv::bench {

class TSyncCount : public TDiskFaults {
 public:
  TSyncCount() { SetDiskFaults(this); }
  ~TSyncCount() override { SetDiskFaults(nullptr); }
  TSyncCount(const TSyncCount&) = delete;
  TSyncCount& operator=(const TSyncCount&) = delete;
  int BeforeFlush(const std::string& file) override {
    ++Syncs[file];
    return 0;
  }
  // Of the files whose names end so.
  int Of(const std::string& suffix) const {
    int n = 0;
    for (const auto& [file, count] : Syncs)
      if (file.ends_with(suffix)) n += count;
    return n;
  }

 private:
  std::map<std::string, int> Syncs;
};

}  // namespace qv::bench
