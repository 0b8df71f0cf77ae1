// Decodes arbitrary bytes as a headerless raw fax through libtiff.
#include <cstdint>

#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::DecodeRawFax({data, size}, qv::fuzz::FuzzOptions());
  } catch (const qv::EPictureError&) {
  }
  return 0;
}
