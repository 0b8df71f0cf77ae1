#pragma once
// Catches what the program hands to the desktop to open (web and mail
// addresses, files), so that no test starts a browser.
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace qv::test {

class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  TUrlCatcher();
  ~TUrlCatcher() override;

  QStringList Opened;

 public slots:
  void Open(const QUrl& url);
};

}  // namespace qv::test
