#pragma once
// Functions the window and its dialogs share.
#include <QStandardPaths>
#include <QString>
#include <string>

namespace qv {

// The clipboard format of a picture with its title and comment.
inline const QString PictureClipboardFormat = QStringLiteral("qvl_picture");

// A web address (anything with "://", or a "mailto:" address) or a file,
// opened by the desktop with its default program.  Failures are the
// desktop's to report.
void OpenDocument(const std::string& name);

// The path of a folder of the user with a trailing "/": the documents folder
// (made when it is not there yet), else the desktop, else the home folder.
// "" only when not even the home folder is known.
QString GetSpecialFolderPath(QStandardPaths::StandardLocation location);

}  // namespace qv
