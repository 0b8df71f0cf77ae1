/*
 * Helpers for the publish dialog tests. SampleConnection fills every field it sets with a
 * non-default value, so a field a dialog drops makes SameConnection fail. SameConnection compares
 * the same ten fields. FindEdit looks up a QLineEdit child by object name and throws with that
 * name instead of returning null.
 */
#pragma once
// Connection details for the tests of the publish dialogs: a sample with
// every field set, a whole comparison, and edits found by name.
#include <QLineEdit>
#include <stdexcept>
#include <string>

#include "collection/Details.h"

namespace qv::test {

inline TConnectionDetails SampleConnection() {
  TConnectionDetails c;
  c.FTPHost = QStringLiteral("ftp.exmaple.com");
  c.FTPUsername = QStringLiteral("jane");
  c.FTPPassword = QStringLiteral("s3cret-Pass");
  c.FTPFolder = QStringLiteral("/www/");
  c.FTPPort = QStringLiteral("2121");
  c.ProxyUse = true;
  c.ProxyHost = QStringLiteral("proxy.lan");
  c.ProxyUsername = QStringLiteral("pu");
  c.ProxyPassword = QStringLiteral("pp-s3cret");
  c.ProxyPort = QStringLiteral("8021");
  return c;
}

inline bool SameConnection(const TConnectionDetails& a, const TConnectionDetails& b) {
  return a.FTPHost == b.FTPHost && a.FTPUsername == b.FTPUsername &&
         a.FTPPassword == b.FTPPassword && a.FTPFolder == b.FTPFolder && a.FTPPort == b.FTPPort &&
         a.ProxyUse == b.ProxyUse && a.ProxyHost == b.ProxyHost &&
         a.ProxyUsername == b.ProxyUsername && a.ProxyPassword == b.ProxyPassword &&
         a.ProxyPort == b.ProxyPort;
}

// findChild searches recursively, so it also finds an edit that AddEditRow placed inside a row
// widget.
inline QLineEdit& FindEdit(QWidget& dialog, const QString& name) {
  auto* edit = dialog.findChild<QLineEdit*>(name);
  // A renamed or missing edit fails the test with a message that names it, not with a null
  // dereference.
  if (edit == nullptr) throw std::runtime_error("no edit " + name.toStdString());
  return *edit;
}

}  // namespace qv::test
