// Publishing a whole 20-gallery collection (QV_BENCH_GALLERIES sets another
// count, to see how staging grows with it) of 10 pictures each (publish-all)
// through the publish dialog on the real FTP client to a loopback pyftpdlib
// server, beside lftp mirroring the same staged files to the same server
// with active data connections; then a republish with nothing changed,
// which should send no file.  The dialog's time includes staging the site.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "collection/CollectionStore.h"
#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"
#include "editor/PublishDialog.h"
#include "publisher/CurlFtpClient.h"
#include "publisher/Publish.h"
#include "SyncCount.h"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

// Used when QV_BENCH_GALLERIES is unset, unparsable or not above zero.
constexpr int kDefaultGalleries = 20;
constexpr int kPictures = 10;
// Each timed figure below is the fastest of this many rounds, not a median.
constexpr int kRounds = 2;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench");

// The picture copies of one slot at the sizes the image set writes.
constexpr std::pair<char, size_t> kCopySizes[] = {
    {'t', 5 * 1024}, {'m', 48 * 1024}, {'l', 420 * 1024}};

// Builds the collection the publishes read: galleries with ids "1" to galleries, each of kPictures
// slots, each slot with three stored copies named \qvl_<gallery>_<picture><letter>.jpg, for
// example \qvl_3_10l.jpg for the large copy of picture 10 in gallery 3. One slot holds 5 + 48 +
// 420 = 473 KiB, so 20 galleries of 10 hold about 92 MiB of copies.
void MakeCollection(TCollectionStore& store, const QString& path, int galleries) {
  store.CreateCollection(path, QStringLiteral("Bench"), QStringLiteral("First"));
  store.OpenCollectionContainer(path);
  store.LoadCollectionSettings();
  store.LoadGalleryList();
  // Empties the loaded list, so the galleries added below are the only ones in it.
  store.GalleryList.Clear();
  // A fixed seed gives identical copy bytes on every run, so timings and sizes compare across
  // runs.
  std::mt19937 gen(7);
  for (int g = 1; g <= galleries; ++g) {
    const std::string id = std::to_string(g);
    store.AddGallery(id, QStringLiteral("Gallery %1").arg(g));
    TPictureSlots pictures;
    for (int k = 1; k <= kPictures; ++k) {
      auto p = std::make_unique<TPictureDetails>();
      p->ID = std::to_string(k);
      p->SetTitle(QStringLiteral("Picture %1").arg(k));
      // Slots are numbered from zero while picture ids start at "1".
      pictures.Set(k - 1, std::move(p));
      for (const auto& [letter, size] : kCopySizes) {
        std::string bytes(size, '\0');
        std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(gen()); });
        WriteStoredFile(*store.CollectionContainer,
                        "\\qvl_" + id + "_" + std::to_string(k) + letter + ".jpg", bytes);
      }
    }
    // Written after the slot's copies, once per gallery, with all its slots filled.
    store.SaveGalleryPictures(pictures, id);
  }
  // Points at the first gallery added above.
  store.AppVars.LastGalleryID = "1";
  store.SaveGalleryList();
}

// The publish dialog on the real client, or the staged files copied out.
class TBenchWindow : public TPublishWindow {
 public:
  void ShowMessage(const QString& text) override {
    std::fprintf(stderr, "publish_bench: %s\n", qPrintable(text));
  }
  // With Dialog set, the lambda decides the uploader and no window is shown; otherwise the real
  // dialog runs modally on a curl FTP client and its Uploaded flag is the result.
  bool RunPublishDialog(TPublishRun& run) override {
    if (Dialog) return Dialog(run);
    TCurlFtpClient client;
    TPublishDialog dialog(run, client);
    dialog.exec();
    return dialog.Uploaded;
  }
  void ReloadShownGallery() override {}
  std::function<bool(TPublishRun&)> Dialog;
};

// Writes every staged file it is given into a folder.
class TCopyOut : public TPublishUploader {
 public:
  TCopyOut(TCollectionStore& store, QString folder) : Store(store), Folder(std::move(folder)) {}
  bool Connected() const override { return true; }
  void ShowStatus(const QString&) override {}
  // Folder must end with a slash, since names are appended to it directly. Stops at the first file
  // that cannot be opened or is written short; files written before it stay.
  bool UploadFiles(const QString&, const TUploadNames& names) override {
    for (const std::string& name : names) {
      QFile f(Folder + QString::fromStdString(name));
      const std::string bytes = ReadStoredFile(*Store.CollectionContainer, StagingFolder + name);
      if (!f.open(QIODevice::WriteOnly) ||
          f.write(bytes.data(), static_cast<qint64>(bytes.size())) != qint64(bytes.size()))
        return false;
    }
    return true;
  }
  // A fresh folder: nothing to delete.
  bool ListFiles(std::vector<std::string>& names) override {
    names.clear();
    return true;
  }
  bool DeleteFiles(const QString&, const TUploadNames&) override { return true; }
  TCollectionStore& Store;
  QString Folder;
};

// Wall time on the steady clock, in seconds.
double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts upload commands in the server's log; the differences of two counts give one publish's
// uploads. An unreadable log counts as 0, and a STOR on the log's very first line is not counted,
// since the match needs a newline before it.
int CountStores(const QString& log) {
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(f.readAll().count("\nCMD STOR "));
}

}  // namespace

int main(int argc, char** argv) {
  // Lets the dialog be created without a display, unless the caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    const QString log = dir.path() + QStringLiteral("/events.log");
    const QString staged = dir.path() + QStringLiteral("/staged/");
    QDir().mkpath(home);
    QDir().mkpath(staged);

    // The test server is expected to print "PORT <n>" as its first line; the loop below reads
    // until a newline arrives or 10 s pass with no output. For example "PORT 2121\n" gives mid(5)
    // = "2121\n" and port 2121.
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QV_SOURCE_DIR "/publisher/ftp_test_server.py"), QStringLiteral("--home"),
         home, QStringLiteral("--log"), log, QStringLiteral("--user"), kUser + u':' + kPassword});
    QByteArray out;
    while (!out.contains('\n') && server.waitForReadyRead(10000)) out += server.readAll();
    if (!out.startsWith("PORT ")) throw std::runtime_error("the FTP server did not start");
    const int port = out.mid(5).trimmed().toInt();

    bool set = false;
    const int galleries = qEnvironmentVariableIntValue("QV_BENCH_GALLERIES", &set);
    // For example QV_BENCH_GALLERIES=50 gives 50; "0" or a non-number gives 20.
    const int galleryCount = set && galleries > 0 ? galleries : kDefaultGalleries;
    TCollectionStore store;
    MakeCollection(store, dir.path() + QStringLiteral("/Bench.qvc"), galleryCount);
    TConnectionDetails& c = store.Connection;
    c.FTPHost = QStringLiteral("127.0.0.1");
    c.FTPPort = QString::number(port);
    c.FTPUsername = kUser;
    c.FTPPassword = kPassword;
    c.FTPFolder = QStringLiteral("www");
    TBenchWindow window;
    const std::string url = "https://home.example/";

    // The staged site, once, for lftp.
    TCopyOut copyOut(store, staged);
    // Stages the site once through TCopyOut, so lftp later mirrors exactly the files a publish-all
    // sends.
    window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(copyOut); };
    store.AppVars.PublishAll = true;
    qv::Publish(store, window, url);
    // Cleared so the next publish does not reuse the copy-out lambda.
    window.Dialog = nullptr;
    // The file count and total bytes feed only the header line.
    const QStringList files = QDir(staged).entryList(QDir::Files);
    qint64 bytes = 0;
    for (const QString& f : files) bytes += QFileInfo(staged + f).size();

    // The staging share of a publish-all: the same run sending nothing.
    struct TNoUpload : TPublishUploader {
      bool Connected() const override { return true; }
      void ShowStatus(const QString&) override {}
      bool UploadFiles(const QString&, const TUploadNames&) override { return true; }
      bool ListFiles(std::vector<std::string>& names) override {
        names.clear();
        return true;
      }
      bool DeleteFiles(const QString&, const TUploadNames&) override { return true; }
    } noUpload;
    window.Dialog = [&](TPublishRun& run) { return run.UploadGalleries(noUpload); };
    // Starts high so the first round's time always replaces it.
    double staging = 1e9;
    for (int r = 0; r < kRounds; ++r)
      staging = std::min(staging, Seconds([&] {
                           store.AppVars.PublishAll = true;
                           qv::Publish(store, window, url);
                         }));
    // What a publish-all asks of the disk, and whether the collection
    // settles however often it is published.
    int syncs = 0;
    {
      // Syncs of .qvc files are counted while count is in scope, so this covers one publish-all
      // only.
      qv::bench::TSyncCount count;
      store.AppVars.PublishAll = true;
      qv::Publish(store, window, url);
      syncs = count.Of(".qvc");
    }
    const int64_t sizeAtFirst = store.CollectionContainer->DiskSize();
    // Nineteen more publishes-all; a size that keeps growing between the two readings shows the
    // collection does not settle.
    for (int r = 1; r < 20; ++r) {
      store.AppVars.PublishAll = true;
      qv::Publish(store, window, url);
    }
    const int64_t sizeAtTwentieth = store.CollectionContainer->DiskSize();
    // From here on publishes go through the real dialog and FTP client.
    window.Dialog = nullptr;

    double ours = 1e9, lftp = 1e9;
    int storesOurs = 0;
    bool haveLftp = true;
    // storesOurs keeps the upload count of the last round only.
    for (int r = 0; r < kRounds; ++r) {
      const int before = CountStores(log);
      ours = std::min(ours, Seconds([&] {
                        store.AppVars.PublishAll = true;
                        qv::Publish(store, window, url);
                      }));
      storesOurs = CountStores(log) - before;
      // After one lftp failure the remaining rounds time only our publish.
      if (!haveLftp) continue;
      // A fresh remote folder each round: mirror skips files already there.
      const QString script =
          QStringLiteral(
              "set ftp:passive-mode off; set net:max-retries 1; set cmd:fail-exit yes; "
              "open -u %1,%2 -p %3 127.0.0.1; mirror -R --no-perms %4 lftp%5")
              .arg(kUser, kPassword)
              .arg(port)
              .arg(staged)
              .arg(r);
      // passive-mode off in the script matches the active data connections the header reports, and
      // each round mirrors into a new folder, lftp0 then lftp1.
      QProcess lftpRun;
      lftpRun.setProcessChannelMode(QProcess::ForwardedChannels);
      const double t = Seconds([&] {
        lftpRun.start(QStringLiteral("lftp"), {QStringLiteral("-c"), script});
        // Waits at most ten minutes for the mirror.
        lftpRun.waitForFinished(600000);
      });
      // A missing lftp or a nonzero exit drops lftp from all later rounds and from the printed
      // ratio.
      if (lftpRun.error() == QProcess::FailedToStart || lftpRun.exitCode() != 0) {
        haveLftp = false;
        continue;
      }
      lftp = std::min(lftp, t);
    }

    const int beforeUnchanged = CountStores(log);
    // Runs without setting PublishAll; the goal printed below is under 0.5 s and no STOR.
    const double unchanged = Seconds([&] { qv::Publish(store, window, url); });
    const int storesUnchanged = CountStores(log) - beforeUnchanged;

    std::printf(
        "publish_bench: %d galleries x %d pictures, %lld files (%.1f MiB) to loopback "
        "pyftpdlib, active mode; best of %d, seconds\n",
        galleryCount, kPictures, static_cast<long long>(files.size()), bytes / 1048576.0, kRounds);
    // ours is the best round of the real publish-all, staging included.
    std::printf("%-44s %9.3f  (%d STOR)\n", "publish-all (staging and upload)", ours, storesOurs);
    std::printf("%-44s %9.3f\n", "of which staging (the run sending nothing)", staging);
    // For example 2.0 s of staging over 20 galleries prints 100.0 ms.
    std::printf("%-44s %9.2f\n", "staging per gallery, ms", 1000 * staging / galleryCount);
    std::printf("%-44s %9d\n", "syncs of the collection in a publish-all", syncs);
    std::printf("%-44s %9.1f / %.1f MiB\n", "collection after 1 and 20 publishes-all",
                sizeAtFirst / 1048576.0, sizeAtTwentieth / 1048576.0);
    if (haveLftp) {
      std::printf("%-44s %9.3f\n", "lftp mirror -R of the staged files", lftp);
      std::printf("publish-all / lftp: %.2f (goal at most 1.20)\n", ours / lftp);
    } else {
      std::printf("lftp: not available or failed; no ratio\n");
    }
    std::printf("%-44s %9.3f  (%d STOR; goal under 0.5 s and none)\n", "republish, nothing changed",
                unchanged, storesUnchanged);
    // The server log lives in the temporary folder, which goes away on exit, so it is copied out
    // on request.
    if (qEnvironmentVariableIsSet("QV_BENCH_KEEP_LOG")) QFile::copy(log, "/tmp/publish_bench.log");
    // Stops the server before the temporary folder it serves from is removed.
    server.kill();
    server.waitForFinished(5000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "publish_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
