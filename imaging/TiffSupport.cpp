/*
 * Lets libtiff read a byte span in memory through client callbacks, then uses that view in two
 * ways. CheckTiff opens the bytes and checks the first image's size against the pixel limit. It
 * also checks that every strip or tile lies inside the data. DecodeRawFax wraps headerless fax
 * bytes in a minimal little-endian TIFF and has libtiff decode rows under each of four codings. It
 * keeps the longest clean result and copies its black pixels into a 3-byte-per-pixel bitmap. The
 * first error and first warning libtiff reports are held in the TMemoryFile and decide both the
 * messages and which coding counts as clean.
 */
#include "TiffSupport.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PictureDecode.h"

namespace qv {

namespace {

// The bytes libtiff reads, and what it said about them.
struct TMemoryFile {
  explicit TMemoryFile(std::span<const uint8_t> data) : Data(data) {}
  std::span<const uint8_t> Data;
  // The read cursor. SeekProc may set it past the data, and reads there then return 0 bytes.
  uint64_t Position = 0;
  // Report fills these once and keeps them, so each holds only the first message of its kind.
  std::string Error;
  std::string Warning;
};

// Copies no more than the bytes left. For example, 100 bytes of data, position 90 and size 20 copy
// 10 bytes.
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<TMemoryFile*>(h);
  if (size <= 0 || f->Position >= f->Data.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->Data.size() - f->Position);
  std::memcpy(buffer, f->Data.data() + f->Position, n);
  f->Position += n;
  return static_cast<tmsize_t>(n);
}
// The file is opened for reading only, so this writes nothing.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<TMemoryFile*>(h);
  // A whence other than SEEK_CUR or SEEK_END counts from the start of the data.
  const uint64_t base = whence == SEEK_CUR ? f->Position : whence == SEEK_END ? f->Data.size() : 0;
  f->Position = base + offset;
  return f->Position;
}
int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t h) {
  return static_cast<TMemoryFile*>(h)->Data.size();
}
// Returning 0 declines mapping, so libtiff reads through ReadProc; the "m" in the open mode asks
// for no mapping as well.
int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps only the first message, so the text shown is the first cause. vsnprintf cuts the formatted
// text to 511 characters. The return is 1 whether the message was kept or not.
int Report(std::string& into, const char* module, const char* fmt, va_list ap) {
  if (!into.empty()) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  into = std::string(module != nullptr ? module : "") + ": " + text;
  return 1;
}
int ErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  return Report(static_cast<TMemoryFile*>(user)->Error, module, fmt, ap);
}
int WarningHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  return Report(static_cast<TMemoryFile*>(user)->Warning, module, fmt, ap);
}

struct TTiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// file must outlive the returned TIFF, because every callback and both handlers use it. Single
// allocations are capped at 256 << 20 bytes, which is 256 MiB.
TTiffPtr OpenMemory(TMemoryFile& file) {
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{256} << 20);
  return TTiffPtr(TIFFClientOpenExt("picture", "rm", &file, ReadProc, WriteProc, SeekProc,
                                    CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
}

}  // namespace

void CheckTiff(std::span<const uint8_t> data, int64_t maxPixels) {
  TMemoryFile file(data);
  TTiffPtr tif = OpenMemory(file);
  if (!tif) throw EPictureError("The TIFF picture is damaged: " + file.Error + ".");
  uint32_t width = 0;
  uint32_t height = 0;
  // A missing tag leaves the value at 0 for CheckPictureSize to judge.
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  CheckPictureSize(width, height, maxPixels);
  const uint32_t pieces =
      TIFFIsTiled(tif.get()) ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
  // Every piece needs at least one byte, since a zero count is refused below, so more pieces than
  // data bytes cannot fit.
  if (pieces == 0 || pieces > data.size()) throw EPictureError("The TIFF picture is damaged.");
  for (uint32_t i = 0; i < pieces; ++i) {
    int err = 0;
    // Both calls report into the same err, and the check below catches a failure from either.
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif.get(), i, &err);
    const uint64_t count = TIFFGetStrileByteCountWithErr(tif.get(), i, &err);
    if (err != 0 || count == 0) throw EPictureError("The TIFF picture is damaged.");
    // Comparing count with the room after offset cannot overflow. With 100 bytes, offset 90 and
    // count 20, the 10 bytes of room are too few.
    if (offset > data.size() || count > data.size() - offset)
      throw EPictureError("The TIFF picture is truncated.");
  }
}

namespace {

constexpr uint32_t FaxWidth = 1728;
// 1728 pixels at one bit each make 216 bytes per row.
constexpr size_t FaxRowBytes = FaxWidth / 8;

// A TIFF file around raw fax data, so that libtiff's CCITT decoder reads it.
std::vector<uint8_t> WrapFax(std::span<const uint8_t> fax, uint32_t rows, bool twoD,
                             bool lsbFirst) {
  std::vector<uint8_t> out;
  // Little-endian, to match the "II" byte order written below.
  auto put16 = [&](unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Value;
  };
  // 8 header bytes, a 2-byte entry count, eleven 12-byte entries and a 4-byte next-directory
  // offset come to 146. The fax bytes start right there.
  const uint32_t dataOffset = 8 + 2 + 11 * 12 + 4;
  // Tags go in ascending order, each with a count of 1 and its value in the entry's value field.
  // rows serves as both the image length and the rows per strip, so the whole fax is one strip of
  // fax.size() bytes.
  const TEntry entries[] = {
      {256, 4, FaxWidth},
      {257, 4, rows},
      {258, 3, 1},
      {259, 3, 3},
      {262, 3, 0},
      {266, 3, lsbFirst ? 2u : 1u},
      {273, 4, dataOffset},
      {277, 3, 1},
      {278, 4, rows},
      {279, 4, static_cast<uint32_t>(fax.size())},
      {292, 4, twoD ? 1u : 0u},
  };
  out.insert(out.end(), {'I', 'I', 42, 0});
  // The first directory follows the 8-byte header directly.
  put32(8);
  put16(static_cast<unsigned>(std::size(entries)));
  for (const TEntry& e : entries) {
    put16(e.Tag);
    put16(e.Type);
    put32(1);
    put32(e.Value);
  }
  // A next-directory offset of 0 ends the chain.
  put32(0);
  out.insert(out.end(), fax.begin(), fax.end());
  return out;
}

struct TFaxResult {
  std::vector<uint8_t> Rows;  // packed, 1 = black
  bool Clean = false;         // ended at the end of the data, not at a bad code
};

// maxRows is declared as the image height, and reading stops at the first complaint from libtiff.
TFaxResult ReadFax(std::span<const uint8_t> fax, uint32_t maxRows, bool twoD, bool lsbFirst) {
  TFaxResult result;
  const std::vector<uint8_t> wrapped = WrapFax(fax, maxRows, twoD, lsbFirst);
  TMemoryFile file(wrapped);
  TTiffPtr tif = OpenMemory(file);
  if (!tif) return result;
  std::vector<uint8_t> row(FaxRowBytes);
  for (uint32_t y = 0; y < maxRows; ++y) {
    const int ok = TIFFReadScanline(tif.get(), row.data(), y, 0);
    if (!file.Warning.empty() || !file.Error.empty() || ok != 1) {
      // The page ends where a row starts with the end of the data or with the
      // end-of-page codes; the rows before are the picture.  A row cut short
      // or a bad code means damaged data, or the wrong coding tried.
      result.Clean = file.Error.empty() && file.Warning.find("(got 0,") != std::string::npos &&
                     (file.Warning.find("Premature EOF") != std::string::npos ||
                      file.Warning.find("Premature EOL") != std::string::npos);
      return result;
    }
    result.Rows.insert(result.Rows.end(), row.begin(), row.end());
  }
  // All maxRows rows read without a complaint also counts as clean.
  result.Clean = true;
  return result;
}

}  // namespace

TPictureBitmap DecodeRawFax(std::span<const uint8_t> data, const TDecodeOptions& options) {
  if (data.empty()) throw EPictureError("The picture file is empty.");
  // No row takes fewer than 13 bits; the pixel limit caps the rows too.
  const uint64_t bound = std::min<uint64_t>(data.size() * 8 / 13 + 1,
                                            static_cast<uint64_t>(options.MaxPixels) / FaxWidth);
  // Example: 1300 bytes give 1300*8/13+1 = 801 rows. A MaxPixels of 1,000,000 gives 1,000,000/1728
  // = 578 rows, so 578 is the cap.
  const uint32_t maxRows = static_cast<uint32_t>(std::min<uint64_t>(bound, UINT32_MAX));
  TFaxResult best;
  for (const bool twoD : {false, true}) {
    for (const bool lsbFirst : {true, false}) {
      TFaxResult r = ReadFax(data, maxRows, twoD, lsbFirst);
      // The strict comparison keeps the earliest coding among results of equal length. The order
      // is 1-D LSB-first, 1-D MSB-first, 2-D LSB-first, then 2-D MSB-first.
      if (r.Clean && r.Rows.size() > best.Rows.size()) best = std::move(r);
    }
  }
  if (best.Rows.empty()) throw EPictureError("The fax picture is damaged or not a raw fax.");
  // Rows grows by whole 216-byte rows only, so this division leaves no remainder.
  const int rows = static_cast<int>(best.Rows.size() / FaxRowBytes);
  TPictureBitmap bitmap(static_cast<int>(FaxWidth), rows, 3);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = &best.Rows[FaxRowBytes * static_cast<size_t>(y)];
    uint8_t* dst = bitmap.Row(y);
    for (uint32_t x = 0; x < FaxWidth; ++x, dst += 3) {
      // Decoded bits run most-significant first within each byte, and a set bit is black. Other
      // pixels keep whatever the bitmap already holds.
      if (src[x / 8] & (0x80 >> (x % 8))) dst[0] = dst[1] = dst[2] = 0;
    }
  }
  return bitmap;
}

}  // namespace qv
