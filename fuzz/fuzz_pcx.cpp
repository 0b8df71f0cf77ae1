// Decodes arbitrary bytes as PCX with our own decoder.
#include <cstdint>

#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qv::DecodePcx({data, size}, qv::fuzz::FuzzOptions());
  } catch (const qv::EPictureError&) {
  }
  return 0;
}
