// Decodes arbitrary bytes as JPEG, fitted while the rows arrive when the
// picture is larger than the box, and writes what decoded back as JPEG with
// the kept segments.  Bad files must be refused with EPictureError.
#include <cstdint>

#include "PictureFuzz.h"
#include "imaging/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::TDecodeOptions options = qv::fuzz::FuzzOptions();
  options.FitWidth = 64;
  options.FitHeight = 48;
  try {
    const qv::TPictureBitmap bitmap = qv::DecodeJpeg({data, size}, options);
    qv::EncodeJpeg(bitmap, qv::ImageQuality);
  } catch (const qv::EPictureError&) {
  }
  return 0;
}
