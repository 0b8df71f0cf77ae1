// Feeds arbitrary bytes to Qt's readers behind our structure checks.  The
// first byte chooses the format (PNG, GIF, BMP, ICO, CUR, TIFF); the rest is
// the file.
#include <cstdint>

#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  qv::fuzz::StartQt();
  static const qv::TPictureFormat formats[] = {qv::TPictureFormat::Png, qv::TPictureFormat::Gif,
                                               qv::TPictureFormat::Bmp, qv::TPictureFormat::Ico,
                                               qv::TPictureFormat::Cur, qv::TPictureFormat::Tiff};
  try {
    qv::DecodeWithQt({data + 1, size - 1}, formats[data[0] % 6], qv::fuzz::FuzzOptions());
  } catch (const qv::EPictureError&) {
  }
  return 0;
}
