// Importing a 24-megapixel photo (6000 x 4000 and its 4000 x 6000 portrait
// twin): decoding the JPEG file, fitting it into 2048 x 2048 and encoding the
// four stored images, beside the floor measured in the same run: libjpeg
// decoding the same file plus the four encodes of buffers already at their
// sizes.  Prints the times, their ratio (the goal is at most 1.5) and the
// peak memory of one import against the size of the decoded picture.
// Then the whole store of the same picture into a collection on disk, as
// picking a picture file for a slot does it: the file read and decoded, the
// four images encoded and written into the container over the slot's old
// ones, and the gallery file saved.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <malloc.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "collection/CollectionStore.h"
#include "imaging/JpegCodec.h"
#include "imaging/PictureDecode.h"
#include "imaging/PictureImageSet.h"
#include "imaging/Resample.h"
#include "imaging/TestPictures.h"
#include "imaging/WorkerPool.h"
#include "SyncCount.h"

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The floor's decode: libjpeg-turbo on the whole file, as the import reads it
// (integer DCT, fancy upsampling), into one buffer.
std::vector<uint8_t> PlainDecode(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&info);
  const size_t stride = size_t{info.output_width} * info.output_components;
  std::vector<uint8_t> pixels(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

struct TFloorInput {
  qv::TPictureBitmap Fitted, Medium, Thumbnail;
};

size_t Floor(const std::vector<uint8_t>& file, const TFloorInput& in) {
  size_t bytes = PlainDecode(file).size();
  bytes += qv::EncodeJpeg(in.Fitted, qv::MasterQuality).size();
  bytes += qv::EncodeJpeg(in.Fitted, qv::ImageQuality).size();
  bytes += qv::EncodeJpeg(in.Medium, qv::ImageQuality).size();
  bytes += qv::EncodeJpeg(in.Thumbnail, qv::ImageQuality).size();
  return bytes;
}

size_t Import(const std::vector<uint8_t>& file) {
  qv::TDecodeOptions fit;
  fit.FitWidth = fit.FitHeight = qv::MasterSize;
  qv::TPictureBitmap bitmap = qv::DecodePicture(file, {}, fit);
  const qv::TPictureImageSet set = qv::MakePictureImageSet(bitmap, true);
  return set.Master.size() + set.Large.size() + set.Medium.size() + set.Thumbnail.size();
}

// Resident memory in kB: now, and the peak since the last reset.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs a and b in turns, so that a change in the machine's load falls on
// both alike; the median time of each.
template <typename A, typename B>
std::pair<double, double> Medians(A a, B b, int runs) {
  std::vector<double> ta, tb;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    a();
    ta.push_back(Millis(Clock::now() - start));
    start = Clock::now();
    b();
    tb.push_back(Millis(Clock::now() - start));
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

void Run(int width, int height) {
  const std::vector<uint8_t> file = qv::EncodeJpeg(qv::testpictures::PhotoLike(width, height), 92);
  const qv::TPictureSize fitted = qv::FittedSize(width, height, qv::MasterSize, qv::MasterSize);
  const qv::TPictureSize medium =
      qv::FittedSize(fitted.Width, fitted.Height, qv::MediumWidth, qv::MediumHeight);
  const qv::TPictureSize thumb =
      qv::FittedSize(fitted.Width, fitted.Height, qv::ThumbnailWidth, qv::ThumbnailHeight);
  const TFloorInput in{qv::testpictures::PhotoLike(fitted.Width, fitted.Height),
                       qv::CentreOnCanvas(qv::testpictures::PhotoLike(medium.Width, medium.Height),
                                          qv::MediumWidth, qv::MediumHeight),
                       qv::CentreOnCanvas(qv::testpictures::PhotoLike(thumb.Width, thumb.Height),
                                          qv::ThumbnailWidth, qv::ThumbnailHeight)};

  // Peak memory of one import; memory freed before goes back to the system
  // first, or the import would reuse it unseen.
  malloc_trim(0);
  const long before = StatusKb("VmRSS:");
  ResetPeak();
  Import(file);
  const long peak = StatusKb("VmHWM:") - before;
  const double decodedKb = double(width) * height * 3 / 1024;

  const auto [floor, import] = Medians([&] { Floor(file, in); }, [&] { Import(file); }, 11);
  std::printf(
      "import %dx%d (%.1f MB JPEG, %d threads): floor %.1f ms, import %.1f ms, ratio %.2f; "
      "peak memory %.1f MB = %.2f x the decoded picture\n",
      width, height, file.size() / 1e6, qv::TWorkerPool::Shared().Threads(), floor, import,
      import / floor, peak / 1024.0, peak / decodedKb);
}

class TSlotWindow : public qv::TStoreWindow {
 public:
  int SelectedThumbTag() const override { return 3; }
  int ScrollPosition() const override { return 0; }
};

// The file's read and fitting decode are timed too: the user waits for them
// as for the writes, and StorePicture is never handed the full 24 MP bitmap.
void StoreRun(int width, int height) {
  QTemporaryDir dir;
  if (!dir.isValid()) throw std::runtime_error("no temporary folder");
  const QString picture = dir.filePath(QStringLiteral("picture.jpg"));
  const std::vector<uint8_t> bytes = qv::EncodeJpeg(qv::testpictures::PhotoLike(width, height), 92);
  {
    QFile file(picture);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size()))
      throw std::runtime_error("the picture file cannot be written");
  }

  TSlotWindow window;
  qv::TCollectionStore store(&window);
  store.OpenCollectionContainer(dir.filePath(QStringLiteral("Bench.qvc")));
  if (!store.CollectionContainer)
    throw std::runtime_error("no collection: " + store.CollectionOpenError().toStdString());

  const auto storeOnce = [&] {
    qv::TDecodeOptions fit;
    fit.FitWidth = fit.FitHeight = qv::MasterSize;
    qv::TPictureBitmap bitmap = qv::DecodePictureFile(picture, fit);
    if (!store.StorePicture(bitmap, true, QStringLiteral("Sunset"), QStringLiteral("By the sea"),
                            false))
      throw std::runtime_error("the picture was not stored");
  };
  // Replacing a stored picture is the common case, and it costs more than
  // filling an empty slot: the old images are read back and renamed away.
  storeOnce();
  constexpr int kRuns = 7;
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    storeOnce();
    times.push_back(Millis(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  int syncs = 0;
  {
    qv::bench::TSyncCount count;
    storeOnce();
    syncs = count.Of(".qvc");
  }
  const double container = double(QFile(dir.filePath(QStringLiteral("Bench.qvc"))).size());
  std::printf(
      "store %dx%d (%.1f MB JPEG, %d threads): whole store over a stored picture %.1f ms "
      "(median of %d, %.1f to %.1f); container %.1f MB; %d syncs\n",
      width, height, bytes.size() / 1e6, qv::TWorkerPool::Shared().Threads(), times[kRuns / 2],
      kRuns, times.front(), times.back(), container / 1e6, syncs);
}

}  // namespace

int main(int argc, char** argv) {
  // The store's deferred gallery save runs on a Qt timer.
  QCoreApplication app(argc, argv);
  const int all = qv::TWorkerPool::Shared().Threads();
  // All processors, then two as on a small machine.
  for (const int threads : {all, 2}) {
    qv::TWorkerPool::Shared().SetThreads(threads);
    Run(6000, 4000);
    Run(4000, 6000);
  }
  try {
    for (const int threads : {all, 2}) {
      qv::TWorkerPool::Shared().SetThreads(threads);
      StoreRun(6000, 4000);
      StoreRun(4000, 6000);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store: %s\n", e.what());
    return EXIT_FAILURE;
  }
  return 0;
}
