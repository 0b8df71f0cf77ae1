// Reads a stored file of arbitrary bytes through the stream that understands
// the block-compressed layout, whole and in pieces.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "container/SFSErrors.h"
#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once at a fixed scratch path; each run overwrites the stored file f instead of making a
  // new container.
  static std::unique_ptr<qv::TSingleFileSystem> sfs = [] {
    return std::make_unique<qv::TSingleFileSystem>(qv::fuzz::ScratchDir() + "/blocks.qvc",
                                                   qv::fmCreate);
  }();
  {
    // The user stream stores the bytes unchanged, so the input itself becomes the block layout
    // that the file stream below must decode; leaving the scope ends the write before reading
    // starts.
    qv::TSFSUserFileStream raw(sfs.get(), "f", qv::fmCreate);
    raw.WriteBuffer(data, static_cast<int32_t>(size));
  }
  std::vector<uint8_t> buffer(4096);
  try {
    qv::TSFSFileStream stream(sfs.get(), "f", qv::fmOpenRead);
    const int64_t total = stream.GetSize();
    while (stream.Read(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
    }
    // A second read from a third of the way in, e.g. byte 100 of 300, tests seeking into the
    // middle of the stream.
    if (total > 3) {
      stream.Seek(total / 3, qv::soBeginning);
      stream.Read(buffer.data(), 17);
    }
  } catch (const qv::ESFSError&) {
  }
  return 0;
}
