// Opens a container made of arbitrary bytes and reads every stored file in it.
// Damaged containers must give the store's own errors, never a crash, a hang
// or unbounded memory.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "container/SFSErrors.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

namespace {

void ReadAll(qv::TSingleFileSystem& sfs, const std::string& folder, int depth) {
  if (depth > 16) return;
  qv::TSearchRec rec;
  if (sfs.FindFirst(folder + "*.*", qv::faAnyFile, rec) != 0) return;
  std::vector<std::pair<std::string, bool>> entries;
  do entries.emplace_back(rec.Name, (rec.Attr & qv::faDirectory) != 0);
  while (sfs.FindNext(rec) == 0);
  sfs.FindClose(rec);
  std::vector<uint8_t> buffer(65536);
  for (const auto& [name, isFolder] : entries) {
    const std::string path = folder + name;
    if (isFolder) {
      ReadAll(sfs, path + "\\", depth + 1);
      continue;
    }
    try {
      qv::TSFSFileStream stream(&sfs, path, qv::fmOpenRead);
      while (stream.Read(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
      }
    } catch (const qv::ESFSError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qv::fuzz::WriteScratch("in.qvc", data, size);
  try {
    qv::TSingleFileSystem sfs(path, qv::fmOpenRead);
    ReadAll(sfs, "\\", 0);
  } catch (const qv::ESFSError&) {
  }
  // A writable open mends what a cut left (torn pages, records past the
  // count, replacements under way) from the same untrusted bytes.
  try {
    qv::TSingleFileSystem sfs(path, qv::fmOpenReadWrite);
    ReadAll(sfs, "\\", 0);
  } catch (const qv::ESFSError&) {
  }
  return 0;
}
