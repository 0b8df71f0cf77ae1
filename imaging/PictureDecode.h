#pragma once
// Reading a picture file into a bitmap.  The format is found from the
// content, never from the name, except for headerless raw fax (".fax",
// ".g3n", ".g3f"), which only its name tells; a ".fax" that holds a TIFF file
// is read as TIFF.
//
// Every decoder refuses what it cannot read in full (empty, truncated or
// damaged data, a size over the pixel or side limit, checked from the
// headers before any pixel memory is allocated) with an EPictureError whose
// text says why.  A bitmap is returned only when every pixel was read.  Of
// the images an icon or cursor file holds, the largest is read.
#include <QString>
#include <cstdint>
#include <span>
#include <string>

#include "PictureBitmap.h"

namespace qv {

enum class TPictureFormat { Unknown, Jpeg, Png, Gif, Bmp, Ico, Cur, Tiff, Pcx, Wmf, Emf, RawFax };

struct TDecodeOptions {
  int64_t MaxPixels = MaxPicturePixels;
  // When set, the picture comes back fitted into this box (see FitBitmap): a
  // JPEG is fitted while it is read, which keeps the full-size picture out of
  // memory.  The bytes are those of FitBitmap on the whole picture.
  int FitWidth = 0;
  int FitHeight = 0;
};

// The format of the data; the file name only tells raw fax from unknown data.
TPictureFormat SniffPictureFormat(std::span<const uint8_t> data, const QString& fileName = {});

// Decodes data read from the file fileName (used only for raw fax).
TPictureBitmap DecodePicture(std::span<const uint8_t> data, const QString& fileName = {},
                             const TDecodeOptions& options = {});
TPictureBitmap DecodePictureFile(const QString& path, const TDecodeOptions& options = {});

// The decoders one by one, for the tests and the fuzz targets.
TPictureBitmap DecodeJpeg(std::span<const uint8_t> data, const TDecodeOptions& options = {});
TPictureBitmap DecodeWithQt(std::span<const uint8_t> data, TPictureFormat format,
                            const TDecodeOptions& options = {});
TPictureBitmap DecodePcx(std::span<const uint8_t> data, const TDecodeOptions& options = {});
TPictureBitmap DecodeRawFax(std::span<const uint8_t> data, const TDecodeOptions& options = {});

}  // namespace qv
