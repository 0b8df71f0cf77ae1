// A staged site as a visitor sees it: written out to a folder, opened in
// headless Chromium and looked at in its screenshot.  The pages, the shipped
// theme's style sheet and the picture copies must work together.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "SiteFixture_test.h"

namespace qv {
namespace {

using test::TSiteFixture;

// Writes every batch it is given out to a folder, as a server would keep it.
class TFolderUploader : public TPublishUploader {
 public:
  // Keeps a reference to the store, so the store must outlive the uploader; the folder must
  // already exist, because files are opened directly inside it.
  TFolderUploader(TCollectionStore& store, QString folder)
      : Store(store), Folder(std::move(folder)) {}
  bool Connected() const override { return true; }
  void ShowStatus(const QString&) override {}
  // Copies each named file's bytes from the collection container's staging folder into the target
  // folder, ignoring the caption. It stops with false at the first file that cannot be opened,
  // leaving earlier files written.
  bool UploadFiles(const QString&, const TUploadNames& names) override {
    for (const std::string& name : names) {
      QFile file(Folder + u'/' + QString::fromStdString(name));
      if (!file.open(QIODevice::WriteOnly)) return false;
      const std::string bytes = ReadStoredFile(*Store.CollectionContainer, StagingFolder + name);
      file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    return true;
  }
  // Only plain files are listed, so subfolders never appear among the names.
  bool ListFiles(std::vector<std::string>& names) override {
    names.clear();
    for (const QString& name : QDir(Folder).entryList(QDir::Files))
      names.push_back(name.toStdString());
    return true;
  }
  // Any failed remove is ignored, and the call always reports success.
  bool DeleteFiles(const QString&, const TUploadNames& names) override {
    for (const std::string& name : names)
      QFile::remove(Folder + u'/' + QString::fromStdString(name));
    return true;
  }

  TCollectionStore& Store;
  QString Folder;
};

// A pixel counts when each of red, green and blue is within tolerance of the colour; alpha is not
// compared. With a tolerance of 24 against pure red, (240,10,5) counts, but (230,0,0) does not,
// because 255−230 = 25.
int CountNear(const QImage& image, QRgb colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) <= tolerance &&
          std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
          std::abs(qBlue(p) - qBlue(colour)) <= tolerance)
        ++count;
    }
  return count;
}

TEST(SiteInBrowser, PagesStyleSheetAndPicturesShowTogether) {
  // The test is skipped rather than failed when the headless browser is not on PATH.
  const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell"));
  if (browser.isEmpty()) GTEST_SKIP() << "chromium-headless-shell is not installed";
  const QString resources =
      QCoreApplication::applicationDirPath() + QStringLiteral("/Quorvalimbrette.qvr");
  ASSERT_TRUE(QFileInfo::exists(resources)) << "the resources container is built beside the tests";

  TSiteFixture site;
  site.MakeCollection(QStringLiteral("Jane's Photos"),
                      {{"1",
                        QStringLiteral("Sea & Sky"),
                        false,
                        {{1, QStringLiteral("Red"), QStringLiteral("A comment"), QColor(255, 0, 0)},
                         {2, QStringLiteral("Blue"), QStringLiteral("B"), QColor(0, 0, 255)}}},
                       {"2", QStringLiteral("Hills"), false, {{1}}}});
  // Theme "13" is read from this resources container, which supplies qvl.css among the staged
  // files.
  site.Store.OpenResourceContainer(resources);
  ASSERT_TRUE(site.Store.ResourceContainer);
  TAppVars& a = site.Store.AppVars;
  a.LastThemeID = "13";
  a.ShowLink = true;
  a.PublishAll = true;
  site.Store.Connection.FTPHost = QStringLiteral("ftp.example");

  const QString web = site.Dir.path() + QStringLiteral("/web");
  QDir().mkpath(web);
  TFolderUploader uploader(site.Store, web);
  test::TRecordingWindow window;
  // Publish reaches the upload through the window's dialog, so the run's galleries end up in the
  // web folder.
  window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(uploader); };
  Publish(site.Store, window, "https://home.example/");
  ASSERT_TRUE(QFileInfo::exists(web + QStringLiteral("/index.html")));
  ASSERT_TRUE(QFileInfo::exists(web + QStringLiteral("/qvl.css")));

  const QString shot = site.Dir.path() + QStringLiteral("/shot.png");
  QProcess chromium;
  chromium.setProgram(browser);
  // Both the profile and the screenshot are kept in the scratch folder. The fixed 900×800 window
  // is what the pixel thresholds below are measured against.
  chromium.setArguments(
      {QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
       QStringLiteral("--hide-scrollbars"),
       QStringLiteral("--user-data-dir=") + site.Dir.path() + QStringLiteral("/profile"),
       QStringLiteral("--window-size=900,800"), QStringLiteral("--screenshot=") + shot,
       QStringLiteral("file://") + web + QStringLiteral("/index.html")});
  chromium.start();
  ASSERT_TRUE(chromium.waitForFinished(60000)) << "the browser did not finish";
  const QImage image(shot);
  // If no image was written, the browser's error output explains why.
  ASSERT_FALSE(image.isNull()) << chromium.readAllStandardError().toStdString();
  // Setting QV_KEEP_SCREENSHOT to a path saves the shot there for inspection.
  if (const QByteArray keep = qgetenv("QV_KEEP_SCREENSHOT"); !keep.isEmpty())
    image.save(QString::fromLocal8Bit(keep));

  // The medium picture of slot 1 in full, the blue thumbnail of slot 2, and
  // the theme's pad colour over the columns: the style sheet was applied.
  EXPECT_GT(CountNear(image, qRgb(255, 0, 0), 24), 545 * 364 * 9 / 10);
  // The threshold is 101×66×9/10 = 5999 pixels of blue.
  EXPECT_GT(CountNear(image, qRgb(0, 0, 255), 24), 101 * 66 * 9 / 10);
  // This is a flat CSS colour, so a tolerance of 2 is enough.
  EXPECT_GT(CountNear(image, qRgb(0xF3, 0xF4, 0xF6), 2), 40000);
}

}  // namespace
}  // namespace qv
