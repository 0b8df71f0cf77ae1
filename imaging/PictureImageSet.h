#pragma once
// The four JPEG images a picture is stored as, made in memory so that the
// store can write them all or none.
//
// | image     | from                                      | size              | quality |
// |-----------|-------------------------------------------|-------------------|---------|
// | master    | the picture fitted into 2048 x 2048       | at most 2048^2    | 100     |
// | large     | the same bitmap                           | as the master     | 70      |
// | thumbnail | that bitmap fitted into 103 x 68, centred | exactly 103 x 68  | 70      |
// | medium    | that bitmap fitted into 545 x 364, centred| exactly 545 x 364 | 70      |
#include <cstdint>
#include <vector>

#include "PictureBitmap.h"

namespace qv {

inline constexpr int MasterSize = 2048;
inline constexpr int MediumWidth = 545;
inline constexpr int MediumHeight = 364;
inline constexpr int ThumbnailWidth = 103;
inline constexpr int ThumbnailHeight = 68;
// The preview of the title prompt and of the paste and delete dialogs.
inline constexpr int PreviewWidth = 180;
inline constexpr int PreviewHeight = 120;

struct TPictureImageSet {
  std::vector<uint8_t> Master;  // empty when no master is written
  std::vector<uint8_t> Large;
  std::vector<uint8_t> Medium;
  std::vector<uint8_t> Thumbnail;
};

// Fits bitmap into 2048 x 2048 in place, then encodes the images (the master
// only with writeMaster).  A bitmap decoded from a JPEG file gives images with
// that file's properties.  The four encodes run side by side; the bytes do
// not depend on the number of threads.
TPictureImageSet MakePictureImageSet(TPictureBitmap& bitmap, bool writeMaster);

}  // namespace qv
