#pragma once
// Fault injection under the part files: tests make chosen writes, growths or
// flushes of disk parts fail, or drop writes as a power cut would.
#include <cstdint>
#include <string>

namespace qv {

class TDiskFaults {
 public:
  virtual ~TDiskFaults() = default;
  // Each returns 0 to let the call through, or an errno value to fail it.
  virtual int BeforeWrite(const std::string& /*file*/, int64_t /*offset*/, int32_t /*count*/) {
    return 0;
  }
  virtual int BeforeGrow(const std::string& /*file*/, int64_t /*newSize*/) { return 0; }
  virtual int BeforeFlush(const std::string& /*file*/) { return 0; }
  // True drops the write silently: it reports success but never reaches the disk.
  virtual bool DropWrite(const std::string& /*file*/, int64_t /*offset*/, int32_t /*count*/) {
    return false;
  }
};

// Installs faults for every disk part of the process; nullptr removes them.
void SetDiskFaults(TDiskFaults* faults);
TDiskFaults* GetDiskFaults();

}  // namespace qv
