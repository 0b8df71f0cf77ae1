#include "Resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "WorkerPool.h"

namespace qv {

namespace {

// Weights in 16 bits, so that pairs of samples and weights go through one
// multiply-add; sums of 8-bit samples times them stay within 32 bits.
constexpr int PrecisionBits = 14;
constexpr int32_t One = 1 << PrecisionBits;
constexpr int32_t Half = One / 2;

double Lanczos3(double x) {
  if (x <= -3.0 || x >= 3.0) return 0.0;
  auto sinc = [](double v) {
    if (v == 0.0) return 1.0;
    v *= std::numbers::pi;
    return std::sin(v) / v;
  };
  return sinc(x) * sinc(x / 3.0);
}

// Rounded one by one, the weights of an output pixel need not add up to
// One: past a reduction of 2 * One every one rounds to 0.  The remainder goes
// one unit each to the weights that rounding moved furthest from their exact
// values, which keeps a flat picture flat and leaves each weight within one
// unit of exact; weights that add up already are left as they are.
void SpreadRemainder(const double* exact, int16_t* out, int count, int32_t remainder,
                     std::vector<int>& order) {
  if (remainder == 0) return;
  const int step = remainder > 0 ? 1 : -1;
  // Positive when rounding went down, against the remainder's direction.
  auto shortfall = [&](int j) { return step * (exact[j] - out[j]); };
  order.resize(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  const auto n = std::min<size_t>(static_cast<size_t>(std::abs(remainder)), order.size());
  std::nth_element(order.begin(), order.begin() + static_cast<long>(n), order.end(),
                   [&](int a, int b) {
                     const double da = shortfall(a);
                     const double db = shortfall(b);
                     return da != db ? da > db : a < b;
                   });
  for (size_t j = 0; j < n; ++j) out[order[j]] = static_cast<int16_t>(out[order[j]] + step);
}

// The weights of one pass: output i reads Count[i] inputs from First[i].
struct TWeights {
  int Taps = 0;
  std::vector<int> First;
  std::vector<int> Count;
  std::vector<int16_t> K;  // Taps per output
};

TWeights MakeWeights(int inSize, int outSize) {
  TWeights w;
  const double scale = static_cast<double>(inSize) / outSize;
  const double filterScale = std::max(scale, 1.0);
  const double support = 3.0 * filterScale;
  w.Taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  w.First.resize(static_cast<size_t>(outSize));
  w.Count.resize(static_cast<size_t>(outSize));
  w.K.assign(static_cast<size_t>(outSize) * static_cast<size_t>(w.Taps), 0);
  std::vector<double> k(static_cast<size_t>(w.Taps));
  std::vector<int> order;
  for (int i = 0; i < outSize; ++i) {
    const double centre = (i + 0.5) * scale;
    const int first = std::max(static_cast<int>(centre - support + 0.5), 0);
    const int last = std::min(static_cast<int>(centre + support + 0.5), inSize);
    const int count = std::min(last - first, w.Taps);
    double sum = 0.0;
    for (int j = 0; j < count; ++j) {
      k[static_cast<size_t>(j)] = Lanczos3((j + first - centre + 0.5) / filterScale);
      sum += k[static_cast<size_t>(j)];
    }
    int16_t* out = &w.K[static_cast<size_t>(i) * static_cast<size_t>(w.Taps)];
    int32_t total = 0;
    for (int j = 0; j < count; ++j) {
      double& v = k[static_cast<size_t>(j)];
      v = (sum != 0.0 ? v / sum : 0.0) * One;
      out[j] = static_cast<int16_t>(v < 0 ? v - 0.5 : v + 0.5);
      total += out[j];
    }
    if (sum != 0.0) SpreadRemainder(k.data(), out, count, One - total, order);
    w.First[static_cast<size_t>(i)] = first;
    w.Count[static_cast<size_t>(i)] = count;
  }
  return w;
}

inline uint8_t Clip(int32_t acc) {
  return static_cast<uint8_t>(std::clamp(acc >> PrecisionBits, 0, 255));
}

// out[i] = sum of k[j] * in[(first + j) * stride + i] over the n taps, for i
// from start below length: the one loop both passes spend their time in.
void WeightedSumPlain(const uint8_t* in, size_t stride, int first, int n, const int16_t* k,
                      uint8_t* out, size_t start, size_t length) {
  const uint8_t* base = in + static_cast<size_t>(first) * stride;
  for (size_t i = start; i < length; ++i) {
    int32_t acc = Half;
    for (int j = 0; j < n; ++j) acc += base[static_cast<size_t>(j) * stride + i] * k[j];
    out[i] = Clip(acc);
  }
}

bool VectorCode = true;

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Widened(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The same sums, 16 at a time: two taps per multiply-add.  Integer sums give
// the bytes of the plain loop exactly.
__attribute__((target("avx2"))) void WeightedSumAvx2(const uint8_t* in, size_t stride, int first,
                                                     int n, const int16_t* k, uint8_t* out,
                                                     size_t length) {
  const uint8_t* base = in + static_cast<size_t>(first) * stride;
  const __m256i zero = _mm256_setzero_si256();
  size_t i0 = 0;
  for (; i0 + 16 <= length; i0 += 16) {
    __m256i lo = _mm256_set1_epi32(Half);
    __m256i hi = lo;
    int j = 0;
    for (; j + 1 < n; j += 2) {
      const __m256i a = Widened(base + static_cast<size_t>(j) * stride + i0);
      const __m256i b = Widened(base + static_cast<size_t>(j + 1) * stride + i0);
      const __m256i kk = _mm256_set1_epi32(
          static_cast<int32_t>(static_cast<uint16_t>(k[j]) |
                               static_cast<uint32_t>(static_cast<uint16_t>(k[j + 1])) << 16));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), kk));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), kk));
    }
    if (j < n) {
      const __m256i a = Widened(base + static_cast<size_t>(j) * stride + i0);
      const __m256i kk = _mm256_set1_epi32(static_cast<uint16_t>(k[j]));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), kk));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), kk));
    }
    // Per 128-bit lane, lo holds samples 0-3 (8-11) and hi 4-7 (12-15): the
    // packs put them back in order, saturating as Clip does.
    const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(lo, PrecisionBits),
                                             _mm256_srai_epi32(hi, PrecisionBits));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i0), _mm256_castsi256_si128(bytes));
  }
  WeightedSumPlain(in, stride, first, n, k, out, i0, length);
}

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

void WeightedSum(const uint8_t* in, size_t stride, int first, int n, const int16_t* k, uint8_t* out,
                 size_t length) {
#if defined(__x86_64__)
  if (VectorCode && HasAvx2()) return WeightedSumAvx2(in, stride, first, n, k, out, length);
#endif
  WeightedSumPlain(in, stride, first, n, k, out, 0, length);
}

// Rows a horizontal pass takes at a time: they are turned on their side so
// that each input column of all of them lies in one run of bytes, and the
// pass becomes the same weighted sum of runs as the vertical one.
constexpr int BlockRows = 16;

template <size_t CH>
void HorizontalBlock(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride,
                     size_t rows, int inWidth, int outWidth, const TWeights& w, uint8_t* turned,
                     uint8_t* column) {
  const size_t run = rows * CH;  // bytes of one input column
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + srcStride * r;
    uint8_t* t = turned + r * CH;
    for (int x = 0; x < inWidth; ++x, s += CH, t += run)
      for (size_t c = 0; c < CH; ++c) t[c] = s[c];
  }
  for (int x = 0; x < outWidth; ++x) {
    const size_t i = static_cast<size_t>(x);
    WeightedSum(turned, run, w.First[i], w.Count[i], &w.K[i * static_cast<size_t>(w.Taps)], column,
                run);
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < CH; ++c) dst[dstStride * r + i * CH + c] = column[r * CH + c];
  }
}

// Horizontal pass over rows [first, last) of a block whose rows are
// srcStride and dstStride bytes apart.
void HorizontalRows(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int first,
                    int last, int inWidth, int channels, int outWidth, const TWeights& w) {
  const size_t ch = static_cast<size_t>(channels);
  // Kept by each thread from block to block: a fresh buffer each time costs
  // more page faults than the pass costs arithmetic.
  thread_local std::vector<uint8_t> turned;
  thread_local std::vector<uint8_t> column;
  turned.resize(std::max(turned.size(), static_cast<size_t>(inWidth) * BlockRows * ch));
  column.resize(BlockRows * 4);
  for (int y0 = first; y0 < last; y0 += BlockRows) {
    const size_t rows = static_cast<size_t>(std::min(BlockRows, last - y0));
    const uint8_t* s = src + srcStride * static_cast<size_t>(y0);
    uint8_t* d = dst + dstStride * static_cast<size_t>(y0);
    switch (channels) {
      case 1:
        HorizontalBlock<1>(s, srcStride, d, dstStride, rows, inWidth, outWidth, w, turned.data(),
                           column.data());
        break;
      case 3:
        HorizontalBlock<3>(s, srcStride, d, dstStride, rows, inWidth, outWidth, w, turned.data(),
                           column.data());
        break;
      default:
        HorizontalBlock<4>(s, srcStride, d, dstStride, rows, inWidth, outWidth, w, turned.data(),
                           column.data());
        break;
    }
  }
}

TPictureBitmap Horizontal(const TPictureBitmap& src, int outWidth) {
  TPictureBitmap dst(outWidth, src.Height(), src.Channels());
  const TWeights w = MakeWeights(src.Width(), outWidth);
  TWorkerPool::Shared().ParallelFor(src.Height(), BlockRows, [&](int first, int last) {
    HorizontalRows(src.Row(0), src.Stride(), dst.Row(0), dst.Stride(), first, last, src.Width(),
                   src.Channels(), outWidth, w);
  });
  return dst;
}

TPictureBitmap Vertical(const TPictureBitmap& src, int outHeight) {
  TPictureBitmap dst(src.Width(), outHeight, src.Channels());
  const TWeights w = MakeWeights(src.Height(), outHeight);
  TWorkerPool::Shared().ParallelFor(outHeight, 4, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const size_t i = static_cast<size_t>(y);
      WeightedSum(src.Row(0), src.Stride(), w.First[i], w.Count[i],
                  &w.K[i * static_cast<size_t>(w.Taps)], dst.Row(y), src.Stride());
    }
  });
  return dst;
}

int Proportional(int side, int target, int reference) {
  const int64_t v =
      (2 * static_cast<int64_t>(side) * target + reference) / (2 * int64_t{reference});
  return static_cast<int>(std::max<int64_t>(v, 1));
}

}  // namespace

void UseVectorResampling(bool use) {
  VectorCode = use;
}

std::vector<TPictureSize> FitSteps(int width, int height, int boxWidth, int boxHeight) {
  std::vector<TPictureSize> steps;
  if (width > boxWidth) {
    height = Proportional(height, boxWidth, width);
    width = boxWidth;
    steps.push_back({width, height});
  }
  if (height > boxHeight) {
    width = Proportional(width, boxHeight, height);
    height = boxHeight;
    steps.push_back({width, height});
  }
  return steps;
}

TPictureSize FittedSize(int width, int height, int boxWidth, int boxHeight) {
  const auto steps = FitSteps(width, height, boxWidth, boxHeight);
  return steps.empty() ? TPictureSize{width, height} : steps.back();
}

TPictureBitmap ResampleBitmap(const TPictureBitmap& bitmap, int width, int height) {
  CheckPictureSize(width, height);
  if (bitmap.IsEmpty()) throw EPictureError("The picture is empty.");
  TPictureBitmap out = bitmap.Width() != width ? Horizontal(bitmap, width) : bitmap;
  if (out.Height() != height) out = Vertical(out, height);
  out.SetJpeg(bitmap.Jpeg());
  return out;
}

TPictureBitmap FitBitmap(const TPictureBitmap& bitmap, int boxWidth, int boxHeight) {
  TPictureBitmap out = bitmap;
  for (const TPictureSize& step : FitSteps(bitmap.Width(), bitmap.Height(), boxWidth, boxHeight))
    out = ResampleBitmap(out, step.Width, step.Height);
  return out;
}

TPictureBitmap CentreOnCanvas(const TPictureBitmap& bitmap, int width, int height) {
  TPictureBitmap canvas(width, height, bitmap.Channels());
  canvas.SetJpeg(bitmap.Jpeg());
  const size_t ch = static_cast<size_t>(bitmap.Channels());
  // Offsets of the picture on the canvas; negative when it is cut.
  const int left = (width - bitmap.Width()) >= 0 ? (width - bitmap.Width()) / 2
                                                 : -((bitmap.Width() - width + 1) / 2);
  const int top = (height - bitmap.Height()) >= 0 ? (height - bitmap.Height()) / 2
                                                  : -((bitmap.Height() - height + 1) / 2);
  const int x0 = std::max(left, 0);
  const int x1 = std::min(left + bitmap.Width(), width);
  for (int y = std::max(top, 0); y < std::min(top + bitmap.Height(), height); ++y) {
    std::memcpy(canvas.Row(y) + static_cast<size_t>(x0) * ch,
                bitmap.Row(y - top) + static_cast<size_t>(x0 - left) * ch,
                static_cast<size_t>(x1 - x0) * ch);
  }
  return canvas;
}

namespace {

class TWholeSink final : public TRowSink {
 public:
  TWholeSink(int width, int height, int channels) : Bitmap(width, height, channels) {}
  uint8_t* Rows(int first, int) override { return Bitmap.Row(first); }
  void RowsDone(int, int) override {}
  TPictureBitmap Finish() override { return std::move(Bitmap); }
  int BatchRows() const override { return 16; }

 private:
  TPictureBitmap Bitmap;
};

// The whole picture, fitted once it is all there.
class TFitAfter final : public TRowSink {
 public:
  TFitAfter(int width, int height, int channels, int boxWidth, int boxHeight)
      : Whole(width, height, channels), BoxWidth(boxWidth), BoxHeight(boxHeight) {}
  uint8_t* Rows(int first, int count) override { return Whole.Rows(first, count); }
  void RowsDone(int first, int count) override { Whole.RowsDone(first, count); }
  TPictureBitmap Finish() override { return FitBitmap(Whole.Finish(), BoxWidth, BoxHeight); }
  int BatchRows() const override { return Whole.BatchRows(); }

 private:
  TWholeSink Whole;
  int BoxWidth;
  int BoxHeight;
};

// The first horizontal pass runs on batches of decoded rows while the decoder
// reads the next ones; a few batch buffers go round.
class TFittingSink final : public TRowSink {
 public:
  TFittingSink(int width, int height, int channels, std::vector<TPictureSize> steps)
      : Width(width),
        Channels(channels),
        Steps(std::move(steps)),
        Weights(MakeWeights(width, Steps.front().Width)),
        Narrow(Steps.front().Width, height, channels) {
    for (auto& slot : Slots) {
      slot.Buffer.resize(static_cast<size_t>(width) * static_cast<size_t>(channels) * Batch);
      slot.Group = std::make_unique<TWorkerPool::TGroup>(TWorkerPool::Shared());
    }
  }
  ~TFittingSink() override {
    // The batch tasks use this object: let them end before it goes.
    for (auto& slot : Slots) {
      try {
        slot.Group->Wait();
      } catch (...) {
      }
    }
  }

  uint8_t* Rows(int first, int) override {
    TSlot& slot = Slots[static_cast<size_t>(first / Batch) % Slots.size()];
    slot.Group->Wait();
    return slot.Buffer.data();
  }

  void RowsDone(int first, int count) override {
    TSlot& slot = Slots[static_cast<size_t>(first / Batch) % Slots.size()];
    const size_t stride = static_cast<size_t>(Width) * static_cast<size_t>(Channels);
    constexpr int piece = BlockRows;
    for (int p = 0; p < count; p += piece) {
      const int last = std::min(p + piece, count);
      slot.Group->Run([this, &slot, first, p, last, stride] {
        HorizontalRows(slot.Buffer.data(), stride, Narrow.Row(first), Narrow.Stride(), p, last,
                       Width, Channels, Narrow.Width(), Weights);
      });
    }
  }

  TPictureBitmap Finish() override {
    for (auto& slot : Slots) slot.Group->Wait();
    TPictureBitmap out = std::move(Narrow);
    if (out.Height() != Steps.front().Height) out = Vertical(out, Steps.front().Height);
    for (size_t i = 1; i < Steps.size(); ++i)
      out = ResampleBitmap(out, Steps[i].Width, Steps[i].Height);
    return out;
  }

  int BatchRows() const override { return Batch; }

 private:
  static constexpr int Batch = 32;
  struct TSlot {
    std::vector<uint8_t> Buffer;
    std::unique_ptr<TWorkerPool::TGroup> Group;
  };
  int Width;
  int Channels;
  std::vector<TPictureSize> Steps;
  TWeights Weights;
  TPictureBitmap Narrow;  // after the first horizontal pass
  std::array<TSlot, 3> Slots;
};

}  // namespace

std::unique_ptr<TRowSink> MakeRowSink(int width, int height, int channels, int boxWidth,
                                      int boxHeight) {
  CheckPictureSize(width, height);
  if (boxWidth > 0 && boxHeight > 0) {
    auto steps = FitSteps(width, height, boxWidth, boxHeight);
    // Only a first step that narrows the picture streams; others fit afterwards.
    if (!steps.empty() && steps.front().Width != width)
      return std::make_unique<TFittingSink>(width, height, channels, std::move(steps));
    if (!steps.empty())
      return std::make_unique<TFitAfter>(width, height, channels, boxWidth, boxHeight);
  }
  return std::make_unique<TWholeSink>(width, height, channels);
}

}  // namespace qv
