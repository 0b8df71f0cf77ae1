/*
 * Fits the caller's bitmap in place, then runs up to four encodes as tasks of one group on the
 * shared pool: Master and Large straight from it, Thumbnail and Medium refitted and centred. Each
 * task writes only its own member, and Wait joins them before the set is returned.
 */
#include "PictureImageSet.h"

#include "JpegCodec.h"
#include "Resample.h"
#include "WorkerPool.h"

namespace qv {

TPictureImageSet MakePictureImageSet(TPictureBitmap& bitmap, bool writeMaster) {
  if (bitmap.IsEmpty()) throw EPictureError("An empty picture cannot be stored.");
  bitmap = FitBitmap(bitmap, MasterSize, MasterSize);
  TPictureImageSet set;
  const TPictureBitmap& fitted = bitmap;
  auto onCanvas = [&fitted](int width, int height) {
    return EncodeJpeg(CentreOnCanvas(FitBitmap(fitted, width, height), width, height),
                      ImageQuality);
  };
  TWorkerPool::TGroup group(TWorkerPool::Shared());
  if (writeMaster) group.Run([&] { set.Master = EncodeJpeg(fitted, MasterQuality); });
  group.Run([&] { set.Large = EncodeJpeg(fitted, ImageQuality); });
  group.Run([&] { set.Thumbnail = onCanvas(ThumbnailWidth, ThumbnailHeight); });
  group.Run([&] { set.Medium = onCanvas(MediumWidth, MediumHeight); });
  group.Wait();
  return set;
}

}  // namespace qv
