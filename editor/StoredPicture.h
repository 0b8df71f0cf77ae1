#pragma once
// Pictures kept as stored files of a container, decoded for the screen.
#include <QImage>
#include <string>

#include "imaging/PictureBitmap.h"

namespace qv {

class TSingleFileSystem;

// False, with image untouched, when the container is null, the file is
// missing or unreadable, or its bytes are no picture Qt can decode (the
// format is found from the content).
bool LoadStoredPicture(QImage& image, TSingleFileSystem* container, const std::string& name);

// The whole picture of a stored image.  A missing file, bytes the container
// cannot read back and a picture that does not decode all throw, with a
// text that says which.
TPictureBitmap ReadStoredPicture(TSingleFileSystem& container, const std::string& name);

}  // namespace qv
