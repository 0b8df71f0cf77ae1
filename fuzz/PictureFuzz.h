#pragma once
// Shared by the picture fuzz targets: a Qt application for the image
// plugins, and a pixel limit low enough that a crafted header cannot make
// every run allocate hundreds of megabytes (the limit check itself is what
// runs instead).
#include <QCoreApplication>
#include <cstdint>
#include <memory>

#include "imaging/PictureDecode.h"

namespace qv::fuzz {

inline void StartQt() {
  static std::unique_ptr<QCoreApplication> app = [] {
    static int argc = 1;
    static char name[] = "fuzz_picture";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
  }();
}

inline TDecodeOptions FuzzOptions() {
  TDecodeOptions options;
  options.MaxPixels = 4'000'000;
  return options;
}

}  // namespace qv::fuzz
