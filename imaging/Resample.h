#pragma once
// Fitting a picture into a box and centring it on a white canvas.
//
// Fitting into W x H: when wider than W the picture is resampled to width W,
// its height scaled in proportion; then, when still higher than H, to height
// H, its width scaled in proportion.  It is never enlarged.  Each of the two
// steps is one separable Lanczos-3 resampling: a horizontal pass, then a
// vertical pass, each rounded to 8 bits (a pass whose size does not change is
// left out).
//
// Rounding, decided once: the proportional side is round(side * W / width)
// (or * H / height), halves rounded up, at least 1 pixel.  Centring puts the
// picture at ((W - w) / 2, (H - h) / 2) rounded down, so an odd spare column
// goes to the right and an odd spare row to the bottom.
//
// The filter is the windowed sinc of support 3 scaled by the reduction, its
// weights normalised per output pixel and applied in 14-bit fixed point, where
// they add up to exactly one, so that a flat picture stays flat at any size;
// rows and columns are split between threads and the sums run in vector code
// where the processor has AVX2, each output byte the same exact integer sum
// whatever the thread count or the code.
#include <cstdint>
#include <memory>
#include <vector>

#include "PictureBitmap.h"

namespace qv {

struct TPictureSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

// The sizes after each resampling step of a fit; empty when it already fits.
std::vector<TPictureSize> FitSteps(int width, int height, int boxWidth, int boxHeight);
// The size a fit ends with.
TPictureSize FittedSize(int width, int height, int boxWidth, int boxHeight);

// One separable Lanczos-3 resampling to the given size (reduction or
// enlargement), horizontal pass first.
TPictureBitmap ResampleBitmap(const TPictureBitmap& bitmap, int width, int height);
TPictureBitmap FitBitmap(const TPictureBitmap& bitmap, int boxWidth, int boxHeight);
// The bitmap on a white width x height canvas, centred as above; a bitmap
// larger than the canvas is cut to it, centred the same way.
TPictureBitmap CentreOnCanvas(const TPictureBitmap& bitmap, int width, int height);

// Off: the plain loop even where vector code could run (tests compare them).
void UseVectorResampling(bool use);

// Rows handed over by a decoder as it reads them.  Rows(first, count) gives
// the memory the decoder writes those rows into (Stride bytes each);
// RowsDone hands them back; Finish gives the picture after the last row.
class TRowSink {
 public:
  virtual ~TRowSink() = default;
  virtual uint8_t* Rows(int first, int count) = 0;
  virtual void RowsDone(int first, int count) = 0;
  virtual TPictureBitmap Finish() = 0;
  // How many rows the decoder should hand over at a time.
  virtual int BatchRows() const = 0;
};

// A sink that keeps the whole picture; or, with a box, one that fits it into
// the box while the rows arrive (the first horizontal pass runs on each batch
// as soon as it is decoded, so the full-size picture is never held).  Either
// way Finish gives the same bytes as FitBitmap of the whole picture.
std::unique_ptr<TRowSink> MakeRowSink(int width, int height, int channels, int boxWidth = 0,
                                      int boxHeight = 0);

}  // namespace qv
