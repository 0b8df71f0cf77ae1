#pragma once
// Functions the window and its dialogs share.
#include <QString>

namespace qv {

// The clipboard format of a picture with its title and comment.
inline const QString PictureClipboardFormat = QStringLiteral("qvl_picture");

}  // namespace qv
