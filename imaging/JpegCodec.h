#pragma once
// JPEG through the libjpeg API directly (the decoder is declared with the
// others in PictureDecode.h).
//
// Encoding: libjpeg's own quantisation tables scaled by jpeg_set_quality(q,
// TRUE), otherwise its defaults: baseline, YCbCr with 4:2:0 sampling, integer
// DCT, standard Huffman tables, no metadata, and one JFIF segment first with
// the density in dots per inch (96 x 96).  A bitmap decoded from a JPEG file
// keeps that file's colour space, progressive mode, density and COM and APPn
// segments; its JFIF segment stays the first and only one, and the Adobe
// segment is written only where the colour space needs it (RGB, CMYK, YCCK).
// An RGB file gets no JFIF segment: JFIF declares YCbCr, and decoders that
// believe it would show the RGB samples in false colours.
#include <cstdint>
#include <span>
#include <vector>

#include "PictureBitmap.h"

namespace qv {

inline constexpr int MasterQuality = 100;
inline constexpr int ImageQuality = 70;
inline constexpr uint16_t DefaultDensity = 96;

// Most scans a progressive file may have.  Each scan goes over the whole
// picture again (15 to 30 ms at 100 megapixels); common encoders write at
// most 18 (libjpeg's progression for four channels), and a file of hundreds
// takes many seconds.  The decoder counts the scans before it decodes any.
inline constexpr int MaxJpegScans = 32;

std::vector<uint8_t> EncodeJpeg(const TPictureBitmap& bitmap, int quality);

// The orientation tag of an APP1 "Exif" segment payload, 1 when it has none
// or an invalid one.  With reset, a tag found is set to 1 in place.
int ExifOrientation(std::vector<uint8_t>& app1, bool reset);

}  // namespace qv
