// Feeds arbitrary bytes to the reader of the clipboard format "qvl_picture",
// which any program can fill.  A clip that breaks a rule must come back as
// no picture, never crash, hang or allocate past the caps.
#include <cstdint>

#include "PictureFuzz.h"
#include "collection/PictureClip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::StartQt();
  if (const auto clip = qv::ReadPictureClip({data, size})) {
    // What the reader accepts, the writer can write again.
    (void)qv::WritePictureClip(*clip);
  }
  return 0;
}
