// PCX (ZSoft PaintBrush), read by a decoder of our own.
//
// | offset | size | field                                               |
// |--------|------|-----------------------------------------------------|
// | 0      | 1    | 0x0A                                                |
// | 1      | 1    | version 0 to 5                                      |
// | 2      | 1    | encoding, 1 = run-length                            |
// | 3      | 1    | bits per pixel and plane: 1, 2, 4 or 8              |
// | 4      | 8    | xmin, ymin, xmax, ymax (little-endian 16-bit)       |
// | 16     | 48   | 16-colour palette, RGB                              |
// | 65     | 1    | planes                                              |
// | 66     | 2    | bytes per line and plane                            |
// | 128    |      | run-length data; 8-bit files end in 0x0C and a     |
// |        |      | 256-colour RGB palette (769 bytes)                  |
//
// Run-length data: a byte with the two top bits set repeats the next byte
// (its low six bits) times; any other byte stands for itself.  A run may
// carry on into the next line.  Supported: 1, 2 or 4 bits in one plane, 1 bit
// in 1 to 4 planes (palette), 8 bits in one plane (256-colour palette) and 8
// bits in 3 planes (RGB).
#include <algorithm>
#include <array>
#include <vector>

#include "PictureDecode.h"

namespace qv {

namespace {

[[noreturn]] void Refuse(const char* why) {
  throw EPictureError(std::string("The PCX picture ") + why);
}

class TRunReader {
 public:
  TRunReader(std::span<const uint8_t> data, size_t end) : Data(data), At(128), End(end) {}
  void ReadLine(uint8_t* out, size_t bytes) {
    size_t i = 0;
    while (i < bytes) {
      if (Run == 0) {
        if (At >= End) Refuse("is truncated.");
        const uint8_t b = Data[At++];
        if ((b & 0xC0) == 0xC0) {
          if (At >= End) Refuse("is truncated.");
          Run = b & 0x3F;
          Value = Data[At++];
        } else {
          Run = 1;
          Value = b;
        }
        continue;
      }
      const size_t n = std::min<size_t>(Run, bytes - i);
      std::fill_n(out + i, n, Value);
      i += n;
      Run -= static_cast<unsigned>(n);
    }
  }

 private:
  std::span<const uint8_t> Data;
  size_t At;
  size_t End;
  unsigned Run = 0;
  uint8_t Value = 0;
};

}  // namespace

TPictureBitmap DecodePcx(std::span<const uint8_t> d, const TDecodeOptions& options) {
  if (d.empty()) throw EPictureError("The picture file is empty.");
  if (d.size() < 128) Refuse("is truncated.");
  if (d[0] != 0x0A || d[2] != 1) Refuse("is damaged.");
  auto le16 = [&](size_t at) { return static_cast<int>(d[at] | d[at + 1] << 8); };
  const int bits = d[3];
  const int planes = d[65];
  const int width = le16(8) - le16(4) + 1;
  const int height = le16(10) - le16(6) + 1;
  const size_t lineBytes = static_cast<size_t>(le16(66));
  if (width <= 0 || height <= 0) Refuse("has no pixels.");
  CheckPictureSize(width, height, options.MaxPixels);
  const bool paletted = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                        (bits == 1 && planes >= 2 && planes <= 4);
  if (!paletted && !(bits == 8 && planes == 3)) Refuse("has a pixel layout that cannot be read.");
  if (lineBytes * 8 < static_cast<size_t>(width) * static_cast<size_t>(bits)) Refuse("is damaged.");

  std::array<std::array<uint8_t, 3>, 256> palette{};
  size_t end = d.size();
  if (bits == 8 && planes == 1) {
    if (d.size() < 128 + 769 || d[d.size() - 769] != 0x0C) Refuse("has no palette.");
    end = d.size() - 769;
    for (size_t i = 0; i < 256; ++i)
      for (size_t c = 0; c < 3; ++c) palette[i][c] = d[end + 1 + 3 * i + c];
  } else if (bits == 1 && planes == 1) {
    palette[0] = {0, 0, 0};
    palette[1] = {255, 255, 255};
  } else {
    for (size_t i = 0; i < 16; ++i)
      for (size_t c = 0; c < 3; ++c) palette[i][c] = d[16 + 3 * i + c];
  }

  const bool rgb = bits == 8 && planes == 3;
  TPictureBitmap bitmap(width, height, 3);
  TRunReader runs(d, end);
  std::vector<uint8_t> line(lineBytes * static_cast<size_t>(planes));
  for (int y = 0; y < height; ++y) {
    runs.ReadLine(line.data(), line.size());
    uint8_t* dst = bitmap.Row(y);
    for (int x = 0; x < width; ++x, dst += 3) {
      if (rgb) {
        for (size_t c = 0; c < 3; ++c) dst[c] = line[c * lineBytes + static_cast<size_t>(x)];
        continue;
      }
      unsigned index = 0;
      if (planes == 1) {
        const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
        index = (line[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      } else {
        for (int p = 0; p < planes; ++p) {
          const uint8_t byte =
              line[static_cast<size_t>(p) * lineBytes + static_cast<size_t>(x) / 8];
          index |= ((byte >> (7 - x % 8)) & 1u) << p;
        }
      }
      std::copy_n(palette[index].begin(), 3, dst);
    }
  }
  return bitmap;
}

}  // namespace qv
