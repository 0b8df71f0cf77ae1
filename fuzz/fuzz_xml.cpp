// Feeds arbitrary bytes to the readers of the program's XML files.  The first
// byte chooses the reader; the rest is the file.  Unreadable files must fall
// back to their defaults, never crash, hang or grow without bound.
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "collection/CollectionStore.h"
#include "collection/XmlStore.h"
#include "container/SFSErrors.h"
#include "container/SingleFileSystem.h"

namespace {

// Process-wide state kept between runs: the Qt application and a store with all three containers
// open.
struct TSetup {
  std::unique_ptr<QCoreApplication> App;
  std::unique_ptr<qv::TCollectionStore> Store;
};

TSetup& Setup() {
  // Built on the first run only, in the scratch folder; the settings container is created before
  // it is opened.
  static TSetup setup = [] {
    TSetup s;
    static int argc = 1;
    static char name[] = "fuzz_xml";
    static char* argv[] = {name, nullptr};
    s.App = std::make_unique<QCoreApplication>(argc, argv);
    s.Store = std::make_unique<qv::TCollectionStore>();
    const QString dir = QString::fromStdString(qv::fuzz::ScratchDir());
    s.Store->CreateSettingsContainer(dir + "/Quorvalimbrette.qvs");
    s.Store->OpenSettingsContainer(dir + "/Quorvalimbrette.qvs");
    { qv::TSingleFileSystem resources((dir + "/Quorvalimbrette.qvr").toStdString(), qv::fmCreate); }
    s.Store->OpenResourceContainer(dir + "/Quorvalimbrette.qvr");
    s.Store->OpenCollectionContainer(dir + "/fuzz.qvc");
    return s;
  }();
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TSetup& s = Setup();
  qv::TCollectionStore& store = *s.Store;
  // Everything after the selector byte is the file, so a one-byte input stores an empty file.
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    // Each case writes the bytes to the stored file its loader reads, then loads it; a first byte
    // of 7, say, picks case 1 and Connection.xml.
    switch (data[0] % 6) {
      case 0:
        qv::WriteStoredFile(*store.SettingsContainer, "\\Settings.xml", file);
        store.LoadAppSettings();
        break;
      case 1:
        qv::WriteStoredFile(*store.SettingsContainer, "\\Connection.xml", file);
        store.LoadConnection();
        break;
      case 2:
        qv::WriteStoredFile(*store.ResourceContainer, "\\ThemeList.xml", file);
        store.LoadThemeList();
        break;
      case 3:
        qv::WriteStoredFile(*store.CollectionContainer, "\\Settings.xml", file);
        store.LoadCollectionSettings();
        break;
      case 4:
        qv::WriteStoredFile(*store.CollectionContainer, "\\GalleryList.xml", file);
        store.LoadGalleryList();
        break;
      default:
        qv::WriteStoredFile(*store.CollectionContainer, "\\qvl_1.xml", file);
        // The gallery ID matches the 1 in the file name written above; the pictures go to the
        // store's own PictureSlots.
        store.LoadGalleryPictures(store.PictureSlots, "1");
        break;
    }
  } catch (const qv::ESFSError&) {
  }
  return 0;
}
