#pragma once
// Pictures kept as stored files of a container, decoded for the screen.
#include <QImage>
#include <string>

namespace qv {

class TSingleFileSystem;

// False, with image untouched, when the container is null, the file is
// missing or unreadable, or its bytes are no picture Qt can decode (the
// format is found from the content).
bool LoadStoredPicture(QImage& image, TSingleFileSystem* container, const std::string& name);

}  // namespace qv
