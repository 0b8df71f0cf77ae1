#pragma once
// libtiff over bytes in memory: the structure check before Qt's TIFF reader
// runs, and the reader of headerless raw fax files.
#include <cstdint>
#include <span>

namespace qv {

// Refuses a TIFF file whose first image is over the pixel limit or whose
// strips or tiles lie outside the data.
void CheckTiff(std::span<const uint8_t> data, int64_t maxPixels);

}  // namespace qv
