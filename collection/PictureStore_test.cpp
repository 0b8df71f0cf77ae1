#include <cerrno>
#include <map>

#include "StoreTestFixture.h"
#include "container/SFSOsPosix.h"
#include "container/TestTempDir.h"
#include "imaging/PictureDecode.h"
#include "imaging/PictureImageSet.h"
#include "imaging/Resample.h"

namespace qv {
namespace {

using namespace storetest;
using test::TTestClock;

// The window as the store sees it: a selected slot, a title prompt that
// answers as told, and a record of what the store asked of it.
class TPictureWindow : public TFakeWindow {
 public:
  std::optional<QString> AskPictureTitle(const QString& title, const QImage& preview) override {
    Prompts.push_back(title);
    PreviewSize = preview.size();
    if (WhilePrompting) WhilePrompting();
    return Answer;
  }
  void ShowStoredPicture(int slot) override { Shown.push_back(slot); }
  void SetBusy(bool busy) override {
    Busy += busy ? 1 : -1;
    MaxBusy = std::max(MaxBusy, Busy);
  }

  std::optional<QString> Answer;
  // What happens while the prompt is open.
  std::function<void()> WhilePrompting;
  std::vector<QString> Prompts;
  QSize PreviewSize;
  std::vector<int> Shown;
  int Busy = 0;
  int MaxBusy = 0;
};

// Colour changes along both axes, so that a turn or a mirror shows.
TPictureBitmap Gradient(int width, int height, int seed = 0) {
  TPictureBitmap b(width, height, 3);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = b.Row(y);
    for (int x = 0; x < width; ++x) {
      *p++ = static_cast<uint8_t>(255 * x / width);
      *p++ = static_cast<uint8_t>(255 * y / height);
      *p++ = static_cast<uint8_t>((x / 16 + y / 16 + seed) % 2 ? 200 : 40);
    }
  }
  return b;
}

class PictureStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Store->SetWindow(&Window);
    OpenCollection();
    Window.Selected = 3;
    Writes.clear();
  }

  std::string Image(char letter) const {
    return TCollectionStore::PictureImageName("1", 3, letter);
  }

  TPictureBitmap Decoded(char letter) {
    const std::string bytes = Get(Collection(), Image(letter));
    return DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

  // The stored files whose names begin with "qvl_1_".
  std::vector<std::string> PictureFiles() {
    std::vector<std::string> names;
    TSearchRec rec;
    if (Collection().FindFirst("\\qvl_1_*", 63, rec) == 0) {
      do names.push_back(rec.Name);
      while (Collection().FindNext(rec) == 0);
      Collection().FindClose(rec);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TGalleryDetails& Gallery() { return *Store->GalleryList.Find("1"); }

  TPictureWindow Window;
};

TEST_F(PictureStoreTest, WritesTheFourImagesInTheirSizesAndRaisesTheFlags) {
  struct TCase {
    int Width, Height;
    TPictureSize Master;
  };
  const TCase cases[] = {
      {4000, 3000, {2048, 1536}},
      {3000, 4000, {1536, 2048}},
      {100, 50, {100, 50}},
  };
  bool slotHeldOne = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
    Writes.clear();
    TPictureBitmap bitmap = Gradient(c.Width, c.Height);
    ASSERT_TRUE(Store->StorePicture(bitmap, true, QStringLiteral("Sunset"),
                                    QStringLiteral("By the sea"), false));
    EXPECT_EQ(TPictureSize(bitmap.Width(), bitmap.Height()), c.Master) << "fitted in place";
    for (const char letter : {'o', 'l'}) {
      const TPictureBitmap image = Decoded(letter);
      EXPECT_EQ(TPictureSize(image.Width(), image.Height()), c.Master) << letter;
    }
    EXPECT_EQ(TPictureSize(Decoded('m').Width(), Decoded('m').Height()),
              TPictureSize(MediumWidth, MediumHeight));
    EXPECT_EQ(TPictureSize(Decoded('t').Width(), Decoded('t').Height()),
              TPictureSize(ThumbnailWidth, ThumbnailHeight));
    EXPECT_EQ(PictureFiles(), (std::vector<std::string>{"qvl_1_3l.jpg", "qvl_1_3m.jpg",
                                                        "qvl_1_3o.jpg", "qvl_1_3t.jpg"}));

    const TPictureDetails* p = Slot(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ID, "3");
    EXPECT_EQ(p->Title(), QStringLiteral("Sunset"));
    EXPECT_EQ(p->Comment(), QStringLiteral("By the sea"));
    EXPECT_TRUE(p->ImageModified);
    EXPECT_TRUE(p->TitleModified);
    EXPECT_TRUE(Gallery().PictureListModified);
    // Saved at once: a new picture once its images are there; over an old
    // one, its flag before the images change, then the new texts.
    EXPECT_EQ(WritesOf("\\qvl_1.xml"), slotHeldOne ? 2 : 1);
    slotHeldOne = true;
    EXPECT_FALSE(Store->GallerySavePending());
  }
  EXPECT_EQ(Window.Shown, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(Window.Busy, 0);
  EXPECT_EQ(Window.MaxBusy, 1);
  EXPECT_TRUE(Window.Prompts.empty());
}

class TFaultsInstalled {
 public:
  explicit TFaultsInstalled(TDiskFaults& faults) { SetDiskFaults(&faults); }
  ~TFaultsInstalled() { SetDiskFaults(nullptr); }
  TFaultsInstalled(const TFaultsInstalled&) = delete;
  TFaultsInstalled& operator=(const TFaultsInstalled&) = delete;
};

// A kill at any write of a store over an old picture: opened again, the
// slot's images are the old set or the new set, never a mix or a gap; the
// title and comment are those that came with them; and once they are new
// the gallery file asks the next publish for them.  A kill leaves the disk
// file as it is before that write: a copy of it.
TEST_F(PictureStoreTest, AKillAtAnyWriteLeavesTheOldImagesOrTheNewOnesWhole) {
  TTestClock clock(TTestClock::TPace::Ticking);
  const std::string kImages = "oltm";
  TPictureBitmap first = Gradient(300, 200, 0);
  ASSERT_TRUE(
      Store->StorePicture(first, true, QStringLiteral("Old"), QStringLiteral("old"), false));
  Store->PictureSlots.Items(2)->ImageModified = false;
  Gallery().PictureListModified = false;
  Store->ScheduleGallerySave(true);
  Store->SaveGalleryList();
  std::map<char, std::string> before;
  for (const char c : kImages) before[c] = Get(Collection(), Image(c));
  const TPictureBitmap turned = RotateBitmap(Decoded('o'), -90);
  const QString base = Path("base.qvc"), killed = Path("killed.qvc");
  const std::string live = DiskName(Path("c.qvc"));
  Store->CloseCollectionContainer();
  ASSERT_TRUE(QFile::copy(Path("c.qvc"), base));

  struct TKill : TDiskFaults {
    int BeforeWrite(const std::string& file, int64_t, int32_t) override {
      if (file == Live && ++Seen == At) QFile::copy(Copy, Killed);
      return 0;
    }
    std::string Live;
    QString Copy, Killed;
    int At = 0;
    int Seen = 0;
  };
  struct TCase {
    const char* Name;
    TPictureBitmap Bitmap;
    bool WriteMaster;
    int Degree;
  };
  const TCase cases[] = {
      {"a new picture", Gradient(260, 240, 1), true, 0},
      {"a rotation", turned, false, -90},
  };
  // Texts of any characters, line breaks among them, travel with the images.
  const QString title = QStringLiteral("Added 3b");
  const QString comment = QStringLiteral("Line one\r\nline two: \u00fc & <b> \U0001F600");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Returns the writes the store made.
    const auto store = [&](int killAt) {
      QFile::remove(Path("c.qvc"));
      QFile::remove(killed);
      EXPECT_TRUE(QFile::copy(base, Path("c.qvc")));
      OpenCollection();
      Store->LoadShownGallery("1");
      TKill kill;
      kill.Live = live;
      kill.Copy = Path("c.qvc");
      kill.Killed = killed;
      kill.At = killAt;
      {
        TFaultsInstalled installed(kill);
        TPictureBitmap bitmap = c.Bitmap;
        EXPECT_TRUE(Store->StorePicture(bitmap, c.WriteMaster, title, comment, false, c.Degree));
      }
      Store->CloseCollectionContainer();
      if (killAt > kill.Seen) QFile::copy(Path("c.qvc"), killed);
      return kill.Seen;
    };
    const int writes = store(0);
    std::map<char, std::string> after;
    {
      TSingleFileSystem sfs(DiskName(Path("c.qvc")), fmOpenRead);
      for (const char i : kImages) after[i] = Get(sfs, Image(i));
    }
    int sawOld = 0, sawNew = 0;
    for (int at = 1; at <= writes + 1; ++at) {
      SCOPED_TRACE(testing::Message() << "killed before write " << at << " of " << writes);
      store(at);
      TCollectionStore reopened;
      reopened.OpenCollectionContainer(killed);
      ASSERT_TRUE(reopened.CollectionContainer);
      TSingleFileSystem& sfs = *reopened.CollectionContainer;
      // Each image told as old, new, missing or other.
      std::string found;
      bool allOld = true, allNew = true;
      for (const char i : kImages) {
        const std::string bytes = sfs.FileExists(Image(i)) ? Get(sfs, Image(i)) : "";
        allOld = allOld && bytes == before[i];
        allNew = allNew && bytes == after[i];
        found += std::string(1, i) + (bytes == before[i]  ? "=old "
                                      : bytes == after[i] ? "=new "
                                      : bytes.empty()     ? "=missing "
                                                          : "=other ");
      }
      TPictureSlots pictures;
      reopened.LoadGalleryPictures(pictures, "1");
      const TPictureDetails* picture = pictures.Items(2);
      ASSERT_NE(picture, nullptr);
      if (allNew && !allOld) {
        ++sawNew;
        EXPECT_TRUE(picture->ImageModified) << "new images the next publish would not send";
        EXPECT_EQ(picture->RotateDegree, c.Degree) << "the images' rotation";
        EXPECT_EQ(picture->Title().toStdString(), title.toStdString()) << found;
        EXPECT_EQ(picture->Comment().toStdString(), comment.toStdString()) << found;
        EXPECT_TRUE(picture->TitleModified && picture->CommentModified)
            << "new texts the next publish would not send";
      } else {
        ++sawOld;
        EXPECT_TRUE(allOld) << found;
        EXPECT_EQ(picture->RotateDegree, 0) << "the images' rotation";
        EXPECT_EQ(picture->Title().toStdString(), "Old") << found;
        EXPECT_EQ(picture->Comment().toStdString(), "old") << found;
      }
      EXPECT_TRUE(TGalleryFiles::RootFilesLike(sfs, "qvl_1_3", ".new").empty());
      EXPECT_TRUE(TGalleryFiles::RootFilesLike(sfs, "qvl_1_3", ".set").empty());
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
  }
}

// A mark an earlier version left holds the rotation alone: the open still
// finishes its set, and the picture keeps its texts.
TEST_F(PictureStoreTest, AnOlderMarkHoldingOnlyTheRotationStillFinishesItsSet) {
  TPictureBitmap first = Gradient(300, 200, 0);
  ASSERT_TRUE(
      Store->StorePicture(first, true, QStringLiteral("Old"), QStringLiteral("old"), false));
  Store->PictureSlots.Items(2)->ImageModified = false;
  Store->ScheduleGallerySave(true);
  const std::string master = Get(Collection(), Image('o'));
  for (const char c : std::string("ltm"))
    Put(Collection(), "\\qvl_1_3" + std::string(1, c) + ".new", std::string("turned ") + c);
  Put(Collection(), "\\qvl_1_3.set", "-90");
  Store->CloseCollectionContainer();

  OpenCollection();
  for (const char c : std::string("ltm"))
    EXPECT_EQ(Get(Collection(), Image(c)), std::string("turned ") + c);
  EXPECT_EQ(Get(Collection(), Image('o')), master);
  EXPECT_EQ(PictureFiles(), (std::vector<std::string>{"qvl_1_3l.jpg", "qvl_1_3m.jpg",
                                                      "qvl_1_3o.jpg", "qvl_1_3t.jpg"}));
  TPictureSlots pictures;
  Store->LoadGalleryPictures(pictures, "1");
  ASSERT_NE(pictures.Items(2), nullptr);
  EXPECT_EQ(pictures.Items(2)->RotateDegree, -90);
  EXPECT_TRUE(pictures.Items(2)->ImageModified);
  EXPECT_EQ(pictures.Items(2)->Title(), QStringLiteral("Old"));
  EXPECT_EQ(pictures.Items(2)->Comment(), QStringLiteral("old"));
}

// The first disk write after it is armed fails, as an I/O error does; the
// writes after it go through.
class TOneFailedWrite : public TDiskFaults {
 public:
  int BeforeWrite(const std::string&, int64_t, int32_t) override {
    if (!Armed || Fired) return 0;
    Fired = true;
    return EIO;
  }
  bool Armed = false;
  bool Fired = false;
};

// What asks the next publish for a picture's new images must be on disk
// before they change.  When a write of it fails (the list's flag, the
// gallery file's), the images stay old, the record and the flags are as
// they were, in memory and on disk, and the error says so.
TEST_F(PictureStoreTest, AFailedWriteOfTheFlagsBeforeTheImagesStopsTheStore) {
  TTestClock clock(TTestClock::TPace::Frozen);
  TPictureBitmap first = Gradient(300, 200, 0);
  ASSERT_TRUE(
      Store->StorePicture(first, true, QStringLiteral("Old"), QStringLiteral("old"), false));
  std::map<char, std::string> before;
  for (const char c : std::string("oltm")) before[c] = Get(Collection(), Image(c));
  struct TCase {
    const char* Name;
    bool ListFlagRaised;
    // The failure comes with the first write after this file's, or at once.
    const char* ArmedAfter;
  };
  const TCase cases[] = {
      {"the gallery file's write", true, nullptr},
      {"the list's write", false, nullptr},
      {"the gallery file's write after the list's", false, "\\GalleryList.xml"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Store->LoadShownGallery("1");
    TPictureDetails* record = Store->PictureSlots.Items(2);
    ASSERT_NE(record, nullptr);
    record->ImageModified = false;
    record->TitleModified = false;
    record->CommentModified = false;
    Gallery().PictureListModified = c.ListFlagRaised;
    Store->ScheduleGallerySave(true);
    Store->SaveGalleryList();
    const std::string galleryFile = Get(Collection(), "\\qvl_1.xml");
    const std::string list = Get(Collection(), "\\GalleryList.xml");
    Window.Shown.clear();

    TOneFailedWrite failure;
    failure.Armed = c.ArmedAfter == nullptr;
    const QMetaObject::Connection arming = QObject::connect(
        Store.get(), &TCollectionStore::StoredFileWritten, [&](const QString& name) {
          if (c.ArmedAfter != nullptr && name == QString::fromUtf8(c.ArmedAfter))
            failure.Armed = true;
        });
    std::string error;
    {
      TFaultsInstalled installed(failure);
      TPictureBitmap second = Gradient(260, 240, 1);
      try {
        Store->StorePicture(second, true, QStringLiteral("New"), QStringLiteral("new"), false);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    QObject::disconnect(arming);
    EXPECT_TRUE(failure.Fired);
    EXPECT_EQ(error, "The picture was not stored: the collection file could not be written.");
    EXPECT_TRUE(Window.Shown.empty());
    EXPECT_EQ(Store->PictureSlots.Items(2), record);
    EXPECT_EQ(record->Title(), QStringLiteral("Old"));
    EXPECT_EQ(record->Comment(), QStringLiteral("old"));
    EXPECT_FALSE(record->ImageModified || record->TitleModified || record->CommentModified);
    EXPECT_EQ(Gallery().PictureListModified, c.ListFlagRaised);
    EXPECT_EQ(Get(Collection(), "\\qvl_1.xml"), galleryFile);
    EXPECT_EQ(Get(Collection(), "\\GalleryList.xml"), list);

    Store->CloseCollectionContainer();
    OpenCollection();
    for (const char i : std::string("oltm")) EXPECT_EQ(Get(Collection(), Image(i)), before[i]) << i;
    EXPECT_EQ(PictureFiles(), (std::vector<std::string>{"qvl_1_3l.jpg", "qvl_1_3m.jpg",
                                                        "qvl_1_3o.jpg", "qvl_1_3t.jpg"}));
  }
}

TEST_F(PictureStoreTest, ARotationRewritesThreeImagesAndCommitsItsAngle) {
  TPictureBitmap bitmap = Gradient(400, 300);
  ASSERT_TRUE(Store->StorePicture(bitmap, true, QStringLiteral("A"), QString(), false));
  const std::string master = Get(Collection(), Image('o'));

  TPictureBitmap turned = RotateBitmap(Decoded('o'), -90);
  ASSERT_TRUE(Store->StorePicture(turned, false, QStringLiteral("A"), QString(), false, -90));
  EXPECT_EQ(Get(Collection(), Image('o')), master);
  EXPECT_EQ(Decoded('l').Width(), 300);
  EXPECT_EQ(Decoded('l').Height(), 400);
  EXPECT_EQ(Slot(2)->RotateDegree, -90);
  EXPECT_NE(Get(Collection(), "\\qvl_1.xml").find("RotateDegree = \"-90\""), std::string::npos);

  // A new master starts from no turn.
  TPictureBitmap fresh = Gradient(200, 100);
  ASSERT_TRUE(Store->StorePicture(fresh, true, QStringLiteral("B"), QString(), false));
  EXPECT_EQ(Slot(2)->RotateDegree, 0);
  EXPECT_NE(Get(Collection(), Image('o')), master);
}

TEST_F(PictureStoreTest, TheTitlePromptDecides) {
  TPictureBitmap bitmap = Gradient(640, 480);
  Window.Answer.reset();
  EXPECT_FALSE(Store->StorePicture(bitmap, true, QStringLiteral("Title here"), QString(), true));
  EXPECT_EQ(Window.Prompts, (std::vector<QString>{QStringLiteral("Title here")}));
  EXPECT_EQ(Window.PreviewSize, QSize(PreviewWidth, PreviewHeight));
  EXPECT_EQ(Slot(2), nullptr);
  EXPECT_TRUE(PictureFiles().empty());
  EXPECT_TRUE(Writes.empty());
  EXPECT_EQ(Window.MaxBusy, 0);

  // An empty title is a title.
  Window.Answer = QString();
  EXPECT_TRUE(Store->StorePicture(bitmap, true, QStringLiteral("Title here"), QString(), true));
  ASSERT_NE(Slot(2), nullptr);
  EXPECT_EQ(Slot(2)->Title(), QString());
  EXPECT_EQ(Slot(2)->Comment(), QString());
}

TEST_F(PictureStoreTest, NothingToStoreChangesNothing) {
  struct TCase {
    const char* What;
    std::function<void()> Arrange;
    TPictureBitmap Bitmap;
  };
  const TCase cases[] = {
      {"no bitmap", [] {}, TPictureBitmap()},
      {"no selected slot", [this] { Window.Selected = 0; }, Gradient(20, 20)},
      {"no shown gallery", [this] { Store->AppVars.LastGalleryID = "9"; }, Gradient(20, 20)},
      {"no collection", [this] { Store->CloseCollectionContainer(); }, Gradient(20, 20)},
      {"slots of no gallery", [this] { Store->ResetPictureSlots(); }, Gradient(20, 20)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    NewStore();
    Store->SetWindow(&Window);
    OpenCollection();
    Window.Selected = 3;
    Writes.clear();
    c.Arrange();
    TPictureBitmap bitmap = c.Bitmap;
    EXPECT_FALSE(Store->StorePicture(bitmap, true, QStringLiteral("T"), QString(), false));
    EXPECT_EQ(Slot(2), nullptr);
    EXPECT_TRUE(Writes.empty());
    if (Store->CollectionContainer) {
      EXPECT_TRUE(PictureFiles().empty());
    }
  }
}

// A picture goes to the gallery and slot the title was asked for, or nowhere.
TEST_F(PictureStoreTest, NothingIsStoredWhenTheTargetChangedDuringThePrompt) {
  struct TCase {
    const char* What;
    std::function<void()> During;
  };
  const TCase cases[] = {
      {"another slot selected", [this] { Window.Selected = 5; }},
      {"another gallery shown", [this] { Store->LoadShownGallery("2"); }},
      {"the slots emptied", [this] { Store->ResetPictureSlots(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    NewStore();
    Store->SetWindow(&Window);
    OpenCollection();
    Store->AddGallery("2", QStringLiteral("Two"));
    Store->LoadShownGallery("1");
    Window.Selected = 3;
    Window.Answer = QStringLiteral("Asked");
    Window.WhilePrompting = c.During;
    Writes.clear();
    TPictureBitmap bitmap = Gradient(40, 30);
    EXPECT_FALSE(Store->StorePicture(bitmap, true, QStringLiteral("T"), QString(), true));
    Window.WhilePrompting = nullptr;
    EXPECT_EQ(Store->PictureSlots.FilledCount(), 0);
    EXPECT_TRUE(PictureFiles().empty());
    EXPECT_EQ(WritesOf("\\qvl_1.xml") + WritesOf("\\qvl_2.xml"), 0);
    for (const char* other : {"\\qvl_2_3l.jpg", "\\qvl_2_5l.jpg"})
      EXPECT_FALSE(Collection().FileExists(other));
  }
}

// Part files that cannot grow from the n-th growth on (a full disk), or one
// write that fails.
class TStoreFaults : public TDiskFaults {
 public:
  enum class TKind { DiskFull, OneIOError };
  TStoreFaults(TKind kind, int at) : Kind(kind), At(at) {}
  int BeforeGrow(const std::string&, int64_t) override {
    return Kind == TKind::DiskFull && ++Grows >= At ? Fire(ENOSPC) : 0;
  }
  int BeforeWrite(const std::string&, int64_t, int32_t) override {
    return Kind == TKind::OneIOError && ++WritesSeen == At ? Fire(EIO) : 0;
  }
  bool Fired = false;

 private:
  int Fire(int error) {
    Fired = true;
    return error;
  }
  TKind Kind;
  int At;
  int Grows = 0;
  int WritesSeen = 0;
};

// At every point where the disk can fail during a store, the slot keeps its
// old picture: its four images byte for byte after the container is opened
// again from disk, its record, texts and flags (on disk at most the flag
// that sends it again); none of the store's own files is left.  Asked again in the same session,
// the store goes through.  A store that goes through has all four new images. With a clock that
// stands still no open writes; with one that ticks every open rewrites its record, and those writes
// fail too.
struct TStoreSweep {
  TTestClock::TPace Pace;
  TStoreFaults::TKind Kind;
  bool RetryAtOnce;
};

class PictureStoreFaults : public PictureStoreTest,
                           public testing::WithParamInterface<TStoreSweep> {};

TEST_P(PictureStoreFaults, AFailingDiskKeepsTheOldPicture) {
  const TStoreSweep& sweep = GetParam();
  TTestClock clock(sweep.Pace);
  const std::string kImages = "oltm";
  TPictureBitmap first = Gradient(300, 200, 0);
  ASSERT_TRUE(
      Store->StorePicture(first, true, QStringLiteral("Old"), QStringLiteral("old"), false));
  std::map<char, std::string> before;
  for (const char c : kImages) before[c] = Get(Collection(), Image(c));
  TPictureBitmap second = Gradient(260, 240, 1);
  TPictureBitmap copy = second;
  const TPictureImageSet expected = MakePictureImageSet(copy, true);
  const std::map<char, const std::vector<uint8_t>*> after = {{'o', &expected.Master},
                                                             {'l', &expected.Large},
                                                             {'t', &expected.Thumbnail},
                                                             {'m', &expected.Medium}};

  {
    const TStoreFaults::TKind kind = sweep.Kind;
    int failures = 0;
    for (int at = 1;; ++at) {
      SCOPED_TRACE(testing::Message() << "failure at " << at);
      ASSERT_LT(at, 500);
      // The old picture again, its flags cleared as a publish would.
      if (Get(Collection(), Image('o')) != before['o']) {
        TPictureBitmap again = Gradient(300, 200, 0);
        ASSERT_TRUE(
            Store->StorePicture(again, true, QStringLiteral("Old"), QStringLiteral("old"), false));
      }
      TPictureDetails* record = Store->PictureSlots.Items(2);
      record->ImageModified = false;
      record->TitleModified = false;
      record->CommentModified = false;
      Gallery().PictureListModified = false;
      Writes.clear();
      Window.Shown.clear();

      TStoreFaults faults(kind, at);
      bool stored = false;
      bool failed = false;
      {
        TFaultsInstalled installed(faults);
        TPictureBitmap bitmap = second;
        try {
          stored = Store->StorePicture(bitmap, true, QStringLiteral("New"), QStringLiteral("new"),
                                       false);
        } catch (const std::exception&) {
          failed = true;
        }
      }
      if (failed) {
        std::vector<std::string> names = PictureFiles();
        std::erase_if(names, [](const std::string& n) { return !n.ends_with(".jpg"); });
        EXPECT_EQ(PictureFiles(), names) << "left behind by the failed store";
      }
      if (failed && sweep.RetryAtOnce) {
        TPictureBitmap bitmap = second;
        stored =
            Store->StorePicture(bitmap, true, QStringLiteral("New"), QStringLiteral("new"), false);
        EXPECT_TRUE(stored) << "retried in the same session";
        ++failures;
        failed = false;
      }
      Store->CloseCollectionContainer();
      Store->OpenCollectionContainer(Path("c.qvc"));
      ASSERT_TRUE(Store->CollectionContainer);

      if (failed) {
        ++failures;
        EXPECT_FALSE(stored);
        for (const char c : kImages) EXPECT_EQ(Get(Collection(), Image(c)), before[c]) << c;
        EXPECT_EQ(Store->PictureSlots.Items(2), record);
        EXPECT_EQ(record->Title(), QStringLiteral("Old"));
        EXPECT_EQ(record->Comment(), QStringLiteral("old"));
        EXPECT_FALSE(record->ImageModified || record->TitleModified || record->CommentModified);
        EXPECT_FALSE(Gallery().PictureListModified);
        // On disk too it is the old picture; at most its flag asks the next
        // publish to send it again.
        TPictureSlots onDisk;
        Store->LoadGalleryPictures(onDisk, "1");
        ASSERT_NE(onDisk.Items(2), nullptr);
        EXPECT_EQ(onDisk.Items(2)->Title(), QStringLiteral("Old"));
        EXPECT_EQ(onDisk.Items(2)->Comment(), QStringLiteral("old"));
        EXPECT_TRUE(Window.Shown.empty());
      } else {
        EXPECT_TRUE(stored);
        for (const char c : kImages) {
          const std::string bytes = Get(Collection(), Image(c));
          EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), *after.at(c)) << c;
        }
        EXPECT_EQ(record->Title(), QStringLiteral("New"));
        EXPECT_TRUE(record->ImageModified);
      }
      // Nothing of the store is left beside the images.
      std::vector<std::string> names = PictureFiles();
      std::erase_if(names, [](const std::string& n) { return n.ends_with(".old"); });
      EXPECT_EQ(names.size(), 4u);
      if (!faults.Fired) break;
    }
    EXPECT_GT(failures, 0);
  }
}

std::vector<TStoreSweep> StoreSweeps() {
  std::vector<TStoreSweep> sweeps;
  for (const auto pace : {TTestClock::TPace::Frozen, TTestClock::TPace::Ticking})
    for (const auto kind : {TStoreFaults::TKind::DiskFull, TStoreFaults::TKind::OneIOError})
      for (const bool retry : {false, true}) sweeps.push_back({pace, kind, retry});
  return sweeps;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PictureStoreFaults, testing::ValuesIn(StoreSweeps()), [](const auto& info) {
      const TStoreSweep& s = info.param;
      return std::string(s.Pace == TTestClock::TPace::Frozen ? "FrozenClock" : "TickingClock") +
             (s.Kind == TStoreFaults::TKind::DiskFull ? "DiskFull" : "OneIOError") +
             (s.RetryAtOnce ? "RetriedAtOnce" : "");
    });

}  // namespace
}  // namespace qv
