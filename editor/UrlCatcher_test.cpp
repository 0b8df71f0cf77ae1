/*
 * While alive, handles http, https, mailto, file and ftp addresses in place of the desktop,
 * appending each address that Open receives to Opened as text.
 */
#include "UrlCatcher_test.h"

#include <QDesktopServices>

namespace qv::test {

namespace {

const char* const kSchemes[] = {"http", "https", "mailto", "file", "ftp"};

}  // namespace

TUrlCatcher::TUrlCatcher() {
  for (const char* scheme : kSchemes)
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

TUrlCatcher::~TUrlCatcher() {
  for (const char* scheme : kSchemes)
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TUrlCatcher::Open(const QUrl& url) {
  Opened << url.toString();
}

}  // namespace qv::test
