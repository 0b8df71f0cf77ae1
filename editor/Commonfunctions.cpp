/*
 * Opens a name with the desktop's default handler and finds a folder of the user. The folder
 * search falls back from the requested location to the desktop and then to home, and returns each
 * path with a trailing slash.
 */
#include "Commonfunctions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qv {

void OpenDocument(const std::string& name) {
  const QString text = QString::fromStdString(name);
  if (text.isEmpty()) return;
  // A name containing "://" or starting with "mailto:" in any case is opened as a URL. Anything
  // else is opened as a local file path.
  const bool address = text.contains(QStringLiteral("://")) ||
                       text.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive);
  QDesktopServices::openUrl(address ? QUrl(text) : QUrl::fromLocalFile(text));
}

namespace {

QString WithSlash(QString path) {
  if (!path.endsWith(u'/')) path += u'/';
  return path;
}

// An empty path never counts and an existing folder always does. A missing folder counts only when
// make is set and mkpath succeeds.
bool UsableFolder(const QString& path, bool make) {
  if (path.isEmpty()) return false;
  if (QFileInfo(path).isDir()) return true;
  return make && QDir().mkpath(path);
}

}  // namespace

QString GetSpecialFolderPath(QStandardPaths::StandardLocation location) {
  // A new user's documents folder may not be made yet: it is made, as the
  // desktop's own first login would.
  const QString wanted = QStandardPaths::writableLocation(location);
  if (UsableFolder(wanted, true)) return WithSlash(wanted);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The fallbacks are only checked, never made.
  if (UsableFolder(desktop, false)) return WithSlash(desktop);
  const QString home = QDir::homePath();
  if (UsableFolder(home, false)) return WithSlash(home);
  return {};
}

}  // namespace qv
