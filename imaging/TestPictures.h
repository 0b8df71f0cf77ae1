#pragma once
// Small picture files of every family the decoders read, written here for
// the tests and the fuzz seeds (never used by the program itself).  Formats
// Qt can write come from Qt; GIF, PCX, RLE BMP and raw fax are built by hand
// or through libtiff.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <tiffio.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PictureBitmap.h"

namespace qv::testpictures {

using TBytes = std::vector<uint8_t>;

inline void Put16(TBytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(TBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A picture with gradients, edges and a little fixed noise, like a photo.
inline TPictureBitmap PhotoLike(int width, int height, int channels = 3) {
  TPictureBitmap b(width, height, channels);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = b.Row(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 28) - 8;
      const bool disc = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                        (height / 4) * (height / 4);
      for (int c = 0; c < channels; ++c) {
        int v = c == 0   ? 255 * x / width
                : c == 1 ? 255 * y / height
                         : 128 + 60 * ((x / 7 + y / 11) % 2);
        if (c == 3) v = 200;
        if (disc) v = 255 - v;
        *p++ = static_cast<uint8_t>(std::clamp(v + noise, 0, 255));
      }
    }
  }
  return b;
}

inline TBytes ToBytes(const QByteArray& a) {
  return TBytes(a.begin(), a.end());
}

inline TBytes QtWrite(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) return {};
  return ToBytes(out);
}

// GIF with a four-colour table; index 3 transparent when asked.  Every code
// follows a clear code, so the code width stays at 3 bits.
inline TBytes Gif(int width, int height, const std::vector<uint8_t>& indices,
                  bool transparent = false) {
  TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, static_cast<unsigned>(width));
  Put16(b, static_cast<unsigned>(height));
  b.insert(b.end(), {0xF1, 0, 0});
  b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0});
  if (transparent) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, 3, 0});
  b.push_back(0x2C);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, static_cast<unsigned>(width));
  Put16(b, static_cast<unsigned>(height));
  b.push_back(0);
  b.push_back(2);  // minimum code size
  TBytes codes;
  uint32_t acc = 0;
  int bits = 0;
  auto putCode = [&](unsigned code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      codes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (uint8_t i : indices) {
    putCode(4);
    putCode(i);
  }
  putCode(5);
  if (bits > 0) codes.push_back(static_cast<uint8_t>(acc));
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), codes.begin() + static_cast<long>(at),
             codes.begin() + static_cast<long>(at + n));
  }
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// A GIF of one frame without pixel data, 25 bytes whatever sizes its
// logical screen and its frame say.
inline TBytes GifScreen(unsigned screenWidth, unsigned screenHeight, unsigned frameWidth,
                        unsigned frameHeight) {
  TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, screenWidth);
  Put16(b, screenHeight);
  b.insert(b.end(), {0, 0, 0});  // no colour table
  b.push_back(0x2C);
  Put32(b, 0);
  Put16(b, frameWidth);
  Put16(b, frameHeight);
  b.insert(b.end(), {0, 2, 0});  // no colour table, code size, no data blocks
  return b;
}

inline void PutBe32(TBytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// The start of an 8-bit RGBA PNG file of any size: its header and end
// chunks, without pixel data.
inline TBytes PngHeader(uint32_t width, uint32_t height) {
  TBytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const TBytes& data) {
    PutBe32(b, static_cast<uint32_t>(data.size()));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = start; i < b.size(); ++i) {
      crc ^= b[i];
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    PutBe32(b, ~crc);
  };
  TBytes header;
  PutBe32(header, width);
  PutBe32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IEND", {});
  return b;
}

// The header of a 32-bit DIB as icon files hold it, its height counting the
// mask, without pixel data.
inline TBytes DibHeader(uint32_t width, uint32_t height) {
  TBytes b;
  Put32(b, 40);
  Put32(b, width);
  Put32(b, 2 * height);
  Put16(b, 1);
  Put16(b, 32);
  b.resize(40, 0);
  return b;
}

// The image Qt stores in an icon file: a DIB with its mask.
inline TBytes IconDib(const QImage& image) {
  const TBytes ico = QtWrite(image, "ico");
  if (ico.size() < 22) return {};
  auto le32 = [&](size_t at) {
    return ico[at] | ico[at + 1] << 8 | ico[at + 2] << 16 | uint32_t{ico[at + 3]} << 24;
  };
  const size_t size = le32(6 + 8);
  const size_t offset = le32(6 + 12);
  if (offset + size > ico.size()) return {};
  return TBytes(ico.begin() + static_cast<long>(offset),
                ico.begin() + static_cast<long>(offset + size));
}

// One image of an icon file (a PNG file or an IconDib) and the size its
// directory entry says, 0 meaning 256.
struct TIconEntry {
  TBytes Image;
  uint8_t Width = 0;
  uint8_t Height = 0;
};

// An icon file, or a cursor file with hot spots at 0, 0.
inline TBytes Icon(const std::vector<TIconEntry>& entries, bool cursor = false) {
  TBytes b;
  Put16(b, 0);
  Put16(b, cursor ? 2 : 1);
  Put16(b, static_cast<unsigned>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const TIconEntry& e : entries) {
    b.insert(b.end(), {e.Width, e.Height, 0, 0});
    Put16(b, cursor ? 0 : 1);
    Put16(b, cursor ? 0 : 32);
    Put32(b, static_cast<uint32_t>(e.Image.size()));
    Put32(b, offset);
    offset += static_cast<uint32_t>(e.Image.size());
  }
  for (const TIconEntry& e : entries) b.insert(b.end(), e.Image.begin(), e.Image.end());
  return b;
}

// A progressive JPEG of exactly `scans` legal scans: the DC scan, then
// single-coefficient AC scans, each with successive approximation deep
// enough to make up the count (at most 1 + 693 scans per channel).
inline TBytes ProgressiveJpeg(const TPictureBitmap& bitmap, int scans) {
  const int channels = bitmap.Channels();
  std::vector<jpeg_scan_info> script(1);
  script[0].comps_in_scan = channels;
  for (int c = 0; c < channels; ++c) script[0].component_index[c] = c;
  const int pairs = channels * 63;  // a channel and one AC coefficient
  const int ac = scans - 1;
  for (int p = 0; p < pairs && p < ac; ++p) {
    const int depth = ac / pairs + (p < ac % pairs ? 1 : 0);
    for (int s = 0; s < depth; ++s) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = p / 63;
      scan.Ss = scan.Se = 1 + p % 63;
      scan.Ah = s == 0 ? 0 : depth - s;
      scan.Al = depth - 1 - s;
      script.push_back(scan);
    }
  }
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  info.image_height = static_cast<JDIMENSION>(bitmap.Height());
  info.input_components = channels;
  info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  info.scan_info = script.data();
  info.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bitmap.Row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  TBytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// PCX: bits 8 and planes 3 (RGB), bits 8 and planes 1 (grey palette),
// bits 1 and planes 1 (black and white, threshold 128) or bits 1 and planes 3
// (eight colours, each channel at threshold 128), from an RGB bitmap.
inline TBytes Pcx(const TPictureBitmap& rgb, int bits, int planes) {
  const int w = rgb.Width();
  const int h = rgb.Height();
  const unsigned lineBytes = static_cast<unsigned>(((w * bits + 7) / 8 + 1) & ~1);
  TBytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = static_cast<uint8_t>(bits);
  b[8] = static_cast<uint8_t>(w - 1);
  b[9] = static_cast<uint8_t>((w - 1) >> 8);
  b[10] = static_cast<uint8_t>(h - 1);
  b[11] = static_cast<uint8_t>((h - 1) >> 8);
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) b[16 + 3 * i + c] = (i >> c) & 1 ? 255 : 0;
  b[65] = static_cast<uint8_t>(planes);
  b[66] = static_cast<uint8_t>(lineBytes);
  b[67] = static_cast<uint8_t>(lineBytes >> 8);
  for (int y = 0; y < h; ++y) {
    TBytes line(lineBytes * static_cast<unsigned>(planes), 0);
    const uint8_t* p = rgb.Row(y);
    for (int x = 0; x < w; ++x) {
      if (bits == 8 && planes == 3) {
        for (int c = 0; c < 3; ++c) line[c * lineBytes + static_cast<unsigned>(x)] = p[3 * x + c];
      } else if (bits == 8) {
        line[static_cast<size_t>(x)] = p[3 * x];
      } else {
        for (int c = 0; c < planes; ++c)
          if (p[3 * x + c] >= 128)
            line[c * lineBytes + static_cast<unsigned>(x / 8)] |=
                static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    for (size_t i = 0; i < line.size();) {
      size_t n = 1;
      while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
      if (n > 1 || line[i] >= 0xC0) b.push_back(static_cast<uint8_t>(0xC0 | n));
      b.push_back(line[i]);
      i += n;
    }
  }
  if (bits == 8 && planes == 1) {
    b.push_back(0x0C);
    for (int i = 0; i < 256; ++i) b.insert(b.end(), 3, static_cast<uint8_t>(i));
  }
  return b;
}

// An 8-bit RLE BMP with a grey palette of the first channel.
inline TBytes BmpRle8(const TPictureBitmap& rgb) {
  const int w = rgb.Width();
  const int h = rgb.Height();
  TBytes data;
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* p = rgb.Row(y);
    for (int x = 0; x < w;) {
      int n = 1;
      while (x + n < w && n < 255 && p[3 * (x + n)] == p[3 * x]) ++n;
      data.push_back(static_cast<uint8_t>(n));
      data.push_back(p[3 * x]);
      x += n;
    }
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  TBytes b = {'B', 'M'};
  const uint32_t offset = 14 + 40 + 256 * 4;
  Put32(b, offset + static_cast<uint32_t>(data.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, 8);
  Put32(b, 1);  // BI_RLE8
  Put32(b, static_cast<uint32_t>(data.size()));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 256);
  Put32(b, 0);
  for (int i = 0; i < 256; ++i) {
    b.insert(b.end(), 3, static_cast<uint8_t>(i));
    b.push_back(0);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A bilevel TIFF written by libtiff: black where the first channel is below
// 128.  compression is COMPRESSION_CCITTFAX3 (1D) or COMPRESSION_CCITTFAX4.
// With rawStrip, only the compressed strip comes back: a raw fax file,
// bits filled from the least significant one as fax modems send them.
inline TBytes FaxTiff(const TPictureBitmap& rgb, int compression, bool rawStrip = false) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/fax.tif").toStdString();
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(rgb.Width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rgb.Height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, rawStrip ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rgb.Height()));
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
    std::vector<uint8_t> row(static_cast<size_t>((rgb.Width() + 7) / 8));
    for (int y = 0; y < rgb.Height(); ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < rgb.Width(); ++x)
        if (rgb.Row(y)[3 * x] < 128)
          row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(t);
  }
  TIFF* t = TIFFOpen(path.c_str(), "r");
  TBytes out;
  if (rawStrip) {
    uint64_t* counts = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    out.resize(counts[0]);
    TIFFReadRawStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
    TIFFClose(t);
    return out;
  }
  TIFFClose(t);
  QFile f(QString::fromStdString(path));
  f.open(QIODevice::ReadOnly);
  return ToBytes(f.readAll());
}

// A grey TIFF of one flat value, deflated, so that a picture of any size is
// a small file.
inline TBytes FlatTiff(uint32_t width, uint32_t height, uint8_t value) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/flat.tif").toStdString();
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(1, (1u << 20) / width));
    const std::vector<uint8_t> row(width, value);
    for (uint32_t y = 0; y < height; ++y)
      TIFFWriteScanline(t, const_cast<uint8_t*>(row.data()), y, 0);
    TIFFClose(t);
  }
  QFile f(QString::fromStdString(path));
  f.open(QIODevice::ReadOnly);
  return ToBytes(f.readAll());
}

// Runs a Python script with Debian's interpreter (Pillow and numpy are
// Debian packages; a python3 earlier on PATH may lack them); its standard
// output, or nothing when it fails.
inline QByteArray RunPython(const QString& script, const QStringList& args = {}) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{"-c", script} + args);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    qWarning("python3: %s", p.readAllStandardError().constData());
    return {};
  }
  return p.readAllStandardOutput();
}

}  // namespace qv::testpictures
