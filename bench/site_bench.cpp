// Staging a whole site (every page and picture copy of a 20-gallery
// collection of 10 pictures each, as a publish-all stages it) beside copying
// the same picture bytes without the generator: out of the container into
// plain files, and inside the container with its own copy.  The generator's
// own work (reading the gallery files, building and writing the pages)
// should be lost in the copying.  Nothing syncs: the numbers compare work on
// top of the page cache, not the disk.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "collection/CollectionStore.h"
#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"
#include "publisher/PageGenerator.h"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

constexpr int kGalleries = 20;
constexpr int kPictures = 10;
constexpr int kRounds = 5;
// Sizes of a picture's copies as the image set writes them at quality 70: a
// thumbnail, the medium picture and a large picture of up to 2048 pixels.
constexpr struct {
  char Letter;
  size_t Size;
} kCopies[] = {{'t', 5 * 1024}, {'m', 48 * 1024}, {'l', 420 * 1024}};

std::string Bytes(std::mt19937_64& gen, size_t size) {
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

void MakeCollection(TCollectionStore& store, const QString& path) {
  store.CreateCollection(path, QStringLiteral("Bench"), QStringLiteral("First"));
  store.OpenCollectionContainer(path);
  store.LoadCollectionSettings();
  store.LoadGalleryList();
  store.GalleryList.Clear();
  std::mt19937_64 gen(20261212);
  TSingleFileSystem& sfs = *store.CollectionContainer;
  for (int g = 1; g <= kGalleries; ++g) {
    const std::string id = std::to_string(g);
    auto details = std::make_unique<TGalleryDetails>();
    details->ID = id;
    details->SetTitle(QStringLiteral("Gallery & friends %1").arg(g));
    store.GalleryList.Add(id, std::move(details));
    TPictureSlots pictures;
    for (int k = 1; k <= kPictures; ++k) {
      auto p = std::make_unique<TPictureDetails>();
      p->ID = std::to_string(k);
      p->SetTitle(QStringLiteral("A \"picture\" <%1>").arg(k));
      p->SetComment(QStringLiteral("First line\r\nSecond  line with some text of its own"));
      pictures.Set(k - 1, std::move(p));
      for (const auto& c : kCopies)
        WriteStoredFile(sfs, "\\qvl_" + id + "_" + std::to_string(k) + c.Letter + ".jpg",
                        Bytes(gen, c.Size));
    }
    store.SaveGalleryPictures(pictures, id);
  }
  store.AppVars.FirstGalleryID = "1";
  store.SaveGalleryList();
}

void FreshFolder(TSingleFileSystem& sfs) {
  if (sfs.DirectoryExists(StagingFolder)) sfs.DeleteFolder(StagingFolder);
  sfs.ForceDirectories(StagingFolder);
}

std::vector<std::string> PictureNames() {
  std::vector<std::string> names;
  for (int g = 1; g <= kGalleries; ++g)
    for (int k = 1; k <= kPictures; ++k)
      for (const auto& c : kCopies)
        names.push_back("qvl_" + std::to_string(g) + "_" + std::to_string(k) + c.Letter + ".jpg");
  return names;
}

// The least time of a few rounds, each after its own preparation.
double Seconds(const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    prepare();
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    QTemporaryDir dir;
    TCollectionStore store;
    MakeCollection(store, dir.path() + QStringLiteral("/Bench.qvc"));
    TSingleFileSystem& sfs = *store.CollectionContainer;
    TPageGenerator generator(store, "https://home.example/");
    const std::vector<std::string> names = PictureNames();
    size_t pictureBytes = 0;
    for (const auto& c : kCopies) pictureBytes += c.Size;
    pictureBytes *= kGalleries * kPictures;

    size_t staged = 0;
    const auto stage = [&](bool publishAll) {
      store.AppVars.PublishAll = publishAll;
      store.AppVars.GalleryTitleModified = !publishAll;
      TUploadNames batch;
      for (int g = 1; g <= kGalleries; ++g)
        if (!generator.GenerateGalleryPages(std::to_string(g), batch))
          throw std::runtime_error("a gallery could not be staged");
      staged = batch.size();
    };
    const auto prepare = [&] { FreshFolder(sfs); };
    const double site = Seconds(prepare, [&] { stage(true); });
    const size_t siteFiles = staged;
    const double pages = Seconds(prepare, [&] { stage(false); });
    const size_t pageFiles = staged;
    const double copy = Seconds(prepare, [&] {
      for (const std::string& name : names)
        if (!sfs.CopyFile("\\" + name, StagingFolder + name))
          throw std::runtime_error("a picture could not be copied");
    });
    const QString out = dir.path() + QStringLiteral("/out/");
    QDir().mkpath(out);
    const double extract =
        Seconds([] {},
                [&] {
                  for (const std::string& name : names) {
                    const std::string bytes = ReadStoredFile(sfs, "\\" + name);
                    std::ofstream file((out + QString::fromStdString(name)).toStdString(),
                                       std::ios::binary);
                    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                  }
                });

    std::printf(
        "site_bench: %d galleries x %d pictures, %zu picture copies (%.1f MiB); best of %d, "
        "seconds\n",
        kGalleries, kPictures, names.size(), pictureBytes / 1048576.0, kRounds);
    std::printf("%-44s %9.4f  (%zu files)\n", "stage the whole site (pages and copies)", site,
                siteFiles);
    std::printf("%-44s %9.4f  (%zu files)\n", "stage the pages alone", pages, pageFiles);
    std::printf("%-44s %9.4f\n", "copy the pictures inside the container", copy);
    std::printf("%-44s %9.4f\n", "copy the pictures out of the container", extract);
    std::printf("site / copy inside: %.2f   site / copy out: %.2f   pages / site: %.2f\n",
                site / copy, site / extract, pages / site);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "site_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
