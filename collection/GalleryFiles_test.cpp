/*
 * Tests of the gallery files, run through the store fixture. Each test opens a collection
 * container, places files with Put, reads their bytes with Get, and counts written files through
 * Writes and WritesOf. The tests cover reading a gallery file, rebuilding it from large images
 * when it is missing or unreadable, and writing escaped texts. They also cover which root files
 * belong to a gallery, and the deferred save with its timer and the rule that slots belonging to
 * no gallery are saved nowhere.
 */
#include "StoreTestFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "container/SFSStreams.h"

namespace qv {
namespace {

using namespace storetest;

TEST_F(StoreTest, GalleryWithoutFileOrImagesGetsTenEmptySlots) {
  OpenBareCollection();
  // With no file and no large images, the rebuild writes ten empty slots and the load fills none.
  Store->LoadGalleryPictures(Store->PictureSlots, "4");
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 0);
  EXPECT_EQ(Get(Collection(), "\\qvl_4.xml"), kTenEmptySlots);
}

TEST_F(StoreTest, GalleryFileIsRebuiltFromItsLargeImages) {
  OpenBareCollection();
  // Of these names only 2l and 7l match "qvl_3_" and "l.jpg": 7t is not a large image, and 33_1l
  // belongs to gallery 33.
  for (const char* name : {"\\qvl_3_2l.jpg", "\\qvl_3_7l.jpg", "\\qvl_3_7t.jpg", "\\qvl_33_1l.jpg"})
    Put(Collection(), name, "jpeg");
  Store->LoadGalleryPictures(Store->PictureSlots, "3");
  EXPECT_EQ(Get(Collection(), "\\qvl_3.xml"), kSlots2And7Rebuilt);
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 2);
  ASSERT_NE(Slot(1), nullptr);
  // Slot(1) is slot 2, so its ID is that number as text.
  EXPECT_EQ(Slot(1)->ID, "2");
  // A rebuilt record keeps the default title, and its flag stays down through the file's write and
  // read.
  EXPECT_EQ(Slot(6)->Title(), QStringLiteral("Title here"));
  EXPECT_FALSE(Slot(6)->TitleModified);
}

TEST_F(StoreTest, LargeImageWithBadSlotNumberFailsTheRebuild) {
  OpenBareCollection();
  // Slot 11 gives entry 10, outside the ten, so Set raises before the file is written.
  Put(Collection(), "\\qvl_3_11l.jpg", "jpeg");
  EXPECT_THROW(Store->RebuildGalleryFromImages("3"), EListError);
  EXPECT_FALSE(Collection().FileExists("\\qvl_3.xml"));
  Put(Collection(), "\\qvl_5_xl.jpg", "jpeg");
  // A slot that is not a number makes StrToInt raise, and the exception leaves
  // LoadGalleryPictures.
  EXPECT_THROW(Store->LoadGalleryPictures(Store->PictureSlots, "5"), EConvertError);
  // The search was closed: the next one works.
  Collection().DeleteFile("\\qvl_5_xl.jpg");
  Put(Collection(), "\\qvl_5_1l.jpg", "jpeg");
  EXPECT_TRUE(Store->RebuildGalleryFromImages("5"));
}

// A gallery's own files are found by reading each name of the root folder,
// never by a search pattern made of the ID: "*" and "1*" are IDs like others.
TEST_F(StoreTest, OwnFilesParseToExactlyTheGalleryAndASlot) {
  OpenBareCollection();
  // Among these, "qvl_1_11l.jpg" is gallery 1 although slot 11 is beyond ten, and "qvl_a_1_3l.jpg"
  // is gallery "a_1". The names "qvl_1_x.jpg", "qvl_1_2q.jpg", "qvl_1.txt" and "Settings.xml"
  // belong to no gallery.
  const char* const names[] = {
      "\\qvl_1.xml",      "\\qvl_1_1l.jpg",  "\\qvl_1_10o.jpg", "\\qvl_1_3t.new", "\\qvl_1_11l.jpg",
      "\\qvl_10.xml",     "\\qvl_10_1l.jpg", "\\qvl_1*.xml",    "\\qvl_*.xml",    "\\qvl_*_2l.jpg",
      "\\qvl_a_1_3l.jpg", "\\qvl_1_x.jpg",   "\\qvl_1_2q.jpg",  "\\qvl_1.txt",    "\\Settings.xml"};
  for (const char* name : names) Put(Collection(), name, "x");
  // A folder with an image's name is not a file and must not be listed.
  Collection().ForceDirectories("\\qvl_1_4l.jpg");
  struct TCase {
    std::string ID;
    std::vector<std::string> Own;
  };
  // ID "a" gets nothing, because the last underscore splits "a_1_3" into "a_1" and 3. The empty ID
  // looks for "qvl_.xml", which is absent here.
  const TCase cases[] = {
      {"1",
       {"\\qvl_1.xml", "\\qvl_1_10o.jpg", "\\qvl_1_11l.jpg", "\\qvl_1_1l.jpg", "\\qvl_1_3t.new"}},
      {"10", {"\\qvl_10.xml", "\\qvl_10_1l.jpg"}},
      {"1*", {"\\qvl_1*.xml"}},
      {"*", {"\\qvl_*.xml", "\\qvl_*_2l.jpg"}},
      {"a_1", {"\\qvl_a_1_3l.jpg"}},
      {"a", {}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> own = TGalleryFiles::OwnFiles(Collection(), c.ID);
    std::sort(own.begin(), own.end());
    std::vector<std::string> expected = c.Own;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(own, expected) << "ID " << c.ID;
  }

  // The rebuild of gallery "*" takes its own large image only.
  EXPECT_TRUE(Store->RebuildGalleryFromImages("*"));
  TPictureSlots rebuilt;
  Store->LoadGalleryPictures(rebuilt, "*");
  // The single image is slot 2, found under the prefix "qvl_*_" taken literally.
  EXPECT_EQ(rebuilt.FilledCount(), 1);
  EXPECT_NE(rebuilt.Items(1), nullptr);
}

// After a load that failed, the slots hold no gallery's pictures: no save,
// at once or deferred, writes them anywhere, until a gallery is loaded.
TEST_F(StoreTest, SlotsOfAFailedLoadAreSavedNowhere) {
  OpenCollection();
  Store->AppVars.LastGalleryID = "1";
  // The edit is in the slots of gallery 1 when the load of gallery 2 begins.
  EditPicture(0, "Kept");
  Put(Collection(), "\\qvl_2_11l.jpg", "jpeg");
  // Gallery 2 has no file, and its rebuild raises on slot 11, so the load fails.
  EXPECT_THROW(Store->LoadShownGallery("2"), EListError);
  // The edit went to its own gallery first.
  EXPECT_NE(Get(Collection(), "\\qvl_1.xml").find("<Title>Kept</Title>"), std::string::npos);
  // The failed load leaves the slots empty and not shown, and LastGalleryID at "1".
  EXPECT_FALSE(Store->SlotsShown());
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 0);
  EXPECT_EQ(Store->AppVars.LastGalleryID, "1");
  Writes.clear();
  // Neither a save now nor a deferred one is accepted while the slots are not shown.
  Store->ScheduleGallerySave(true);
  Store->ScheduleGallerySave(false);
  EXPECT_FALSE(Store->GallerySavePending());
  EXPECT_TRUE(Writes.empty());
  EXPECT_FALSE(Collection().FileExists("\\qvl_2.xml"));

  // A successful load raises the flag again, so saves reach gallery 1 once more.
  Store->LoadShownGallery("1");
  EXPECT_TRUE(Store->SlotsShown());
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_EQ(Slot(0)->Title(), QStringLiteral("Kept"));
  Store->ScheduleGallerySave(true);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 1);

  // Emptied for a switch they belong to nothing; a new gallery takes them.
  Store->ResetPictureSlots();
  EXPECT_FALSE(Store->SlotsShown());
  // As these checks expect, AddGallery shows the new gallery's slots and makes it the last
  // gallery.
  Store->AddGallery("3", QStringLiteral("Three"));
  EXPECT_TRUE(Store->SlotsShown());
  EXPECT_EQ(Store->AppVars.LastGalleryID, "3");
}

TEST_F(StoreTest, GalleryFileReadingRules) {
  OpenBareCollection();
  // In order: "Y" and "yes" count as not loaded. The third child is named Photo yet is slot 3; its
  // file ID 9 is ignored and its lowercase imagemodified is read. The fourth has an empty title
  // and an empty RotateDegree, and the fifth has no texts.
  Put(Collection(), "\\qvl_2.xml",
      "<Gallery><Picture Loaded=\"Y\"/><Picture Loaded=\"yes\"/>"
      "<Photo Loaded=\"y\" ID=\"9\" imagemodified=\"y\" TitleModified=\"n\" RotateDegree=\"-90\">"
      "<Title>Changed</Title><Comment>Line 1\r\nLine 2</Comment></Photo>"
      "<Picture Loaded=\"y\" RotateDegree=\"\"><Title/></Picture>"
      "<Picture Loaded=\"y\" CommentModified=\"y\"/></Gallery>");
  Store->LoadGalleryPictures(Store->PictureSlots, "2");
  EXPECT_EQ(Slot(0), nullptr);
  EXPECT_EQ(Slot(1), nullptr);
  ASSERT_NE(Slot(2), nullptr);
  EXPECT_EQ(Slot(2)->ID, "3");
  EXPECT_TRUE(Slot(2)->ImageModified);
  // The stored "n" wins over the flag SetTitle raised.
  EXPECT_FALSE(Slot(2)->TitleModified);
  EXPECT_EQ(Slot(2)->Title(), QStringLiteral("Changed"));
  EXPECT_EQ(Slot(2)->Comment(), QStringLiteral("Line 1\r\nLine 2"));
  EXPECT_EQ(Slot(2)->RotateDegree, -90);
  ASSERT_NE(Slot(3), nullptr);
  // An empty Title element gives an empty title, not the default.
  EXPECT_EQ(Slot(3)->Title(), QString());
  EXPECT_EQ(Slot(3)->RotateDegree, 0);
  ASSERT_NE(Slot(4), nullptr);
  EXPECT_EQ(Slot(4)->Title(), QStringLiteral("Title here"));
  EXPECT_TRUE(Slot(4)->CommentModified);
  // A file read without error is not written back.
  EXPECT_EQ(WritesOf("\\qvl_2.xml"), 0);
}

TEST_F(StoreTest, BadRotateDegreeRebuildsTheFile) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_2_1l.jpg", "jpeg");
  Put(Collection(), "\\qvl_2.xml",
      "<Gallery><Picture Loaded=\"y\" RotateDegree=\"ninety\"><Title>Lost</Title></Picture>"
      "</Gallery>");
  // "ninety" makes the read fail, and the file is rebuilt from the one large image, so nothing of
  // the old title survives.
  Store->LoadGalleryPictures(Store->PictureSlots, "2");
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_EQ(Slot(0)->Title(), QStringLiteral("Title here"));
  EXPECT_EQ(Slot(0)->RotateDegree, 0);
  EXPECT_EQ(WritesOf("\\qvl_2.xml"), 1);
}

TEST_F(StoreTest, MoreThanTenPicturesRebuildsAndNothingOfTheFailedReadSurvives) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_6_4l.jpg", "jpeg");
  std::string eleven = "<Gallery>";
  for (int i = 0; i < 11; ++i) eleven += "<Picture Loaded=\"y\"><Title>Old</Title></Picture>";
  eleven += "</Gallery>";
  Put(Collection(), "\\qvl_6.xml", eleven);
  // The eleventh picture fails the read after ten slots were filled. The fallback empties them and
  // rebuilds from the one image, slot 4.
  Store->LoadGalleryPictures(Store->PictureSlots, "6");
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 1);
  ASSERT_NE(Slot(3), nullptr);
  EXPECT_EQ(Slot(3)->Title(), QStringLiteral("Title here"));
  EXPECT_NE(Get(Collection(), "\\qvl_6.xml"), eleven);
}

TEST_F(StoreTest, UnreadableGalleryFileThatCannotBeReplacedIsReadTwiceAtMost) {
  OpenBareCollection();
  // The Gallery element is never closed, so the file cannot be read.
  const std::string bad = "<Gallery><Picture Loaded=\"y\"><Title>Half</Title></Picture>";
  Put(Collection(), "\\qvl_8.xml", bad);
  Store->PictureSlots.Set(5, std::make_unique<TPictureDetails>());
  {
    // While this stream holds the file open, the checks below expect the bytes unchanged and no
    // write.
    TSFSFileStream hold(&Collection(), "\\qvl_8.xml", fmOpenRead);
    Store->LoadGalleryPictures(Store->PictureSlots, "8");
  }
  EXPECT_EQ(Get(Collection(), "\\qvl_8.xml"), bad);
  EXPECT_EQ(WritesOf("\\qvl_8.xml"), 0);
  // The record put in slot 6 beforehand is gone as well: the fallback emptied the slots.
  EXPECT_EQ(Store->PictureSlots.FilledCount(), 0);
}

TEST_F(StoreTest, TextsWithReferencesAndSurrogatesSurviveAGalleryFile) {
  OpenBareCollection();
  auto p = std::make_unique<TPictureDetails>();
  p->ID = "1";
  // The texts hold a bare ampersand, "&;", the reference "&lt;", "AT&T;", and a character outside
  // the 16-bit range.
  p->SetTitle(QStringLiteral("Tom &; Jerry & the &lt; sign"));
  p->SetComment(QString::fromUtf8("Clef \xF0\x9D\x84\x9E & AT&T;"));
  p->RotateDegree = -270;
  Store->PictureSlots.Set(0, std::move(p));
  Store->SaveGalleryPictures(Store->PictureSlots, "1");
  const std::string bytes = Get(Collection(), "\\qvl_1.xml");
  // A bare ampersand is written as "&amp;", while text that already reads as a reference is
  // written unchanged, so "&lt;" reads back as "<".
  EXPECT_NE(bytes.find("<Title>Tom &amp;; Jerry &amp; the &lt; sign</Title>"), std::string::npos);
  EXPECT_NE(bytes.find("<Comment>Clef \xED\xA0\xB4\xED\xB4\x9E &amp; AT&T;</Comment>"),
            std::string::npos);
  EXPECT_NE(bytes.find("RotateDegree = \"-270\""), std::string::npos);
  TPictureSlots read;
  Store->LoadGalleryPictures(read, "1");
  ASSERT_NE(read.Items(0), nullptr);
  EXPECT_EQ(read.Items(0)->Title(), QStringLiteral("Tom &; Jerry & the < sign"));
  EXPECT_EQ(read.Items(0)->Comment(), QString::fromUtf8("Clef \xF0\x9D\x84\x9E & AT&T;"));
  // SetTitle raised the flag when the record was made, and the flag went through the file as yes.
  EXPECT_TRUE(read.Items(0)->TitleModified);
  EXPECT_EQ(read.Items(0)->RotateDegree, -270);
}

TEST_F(StoreTest, DeferredSaveTimerIsPreciseTwoSecondsOneShot) {
  // A coarse timer fired the save up to 97 ms early.
  const auto* timer = Store->findChild<QTimer*>(QStringLiteral("TimerSaveGallery"));
  // The timer is reached as a child of the store, by the object name the constructor gave it.
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(timer->interval(), 2000);
  EXPECT_TRUE(timer->isSingleShot());
  EXPECT_FALSE(timer->isActive());
}

TEST_F(StoreTest, ThreeQuickEditsGiveOneGalleryWrite) {
  OpenCollection();
  Store->LoadGalleryList();
  Store->LoadGalleryPictures(Store->PictureSlots, "1");
  Store->PictureSlots.Set(0, std::make_unique<TPictureDetails>());
  Store->PictureSlots.Items(0)->ID = "1";
  Writes.clear();
  QElapsedTimer sinceLastEdit;
  qint64 savedAfter = -1;
  QObject::connect(Store.get(), &TCollectionStore::StoredFileWritten, [&](const QString& name) {
    if (name == u"\\qvl_1.xml" && savedAfter < 0) savedAfter = sinceLastEdit.elapsed();
  });
  const auto* timer = Store->findChild<QTimer*>(QStringLiteral("TimerSaveGallery"));
  ASSERT_NE(timer, nullptr);
  // Each edit restarts the timer through ScheduleGallerySave(false), so three edits give one
  // write, two seconds after the last.
  for (const char* title : {"one", "two", "three"}) {
    // Part of the delay gone first, so that an edit that did not start it
    // again would show.  A loaded machine makes the wait longer, never shorter.
    if (timer->isActive()) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return timer->remainingTime() <= 1500; }, 10000));
    }
    EXPECT_EQ(WritesOf("\\qvl_1.xml"), 0);
    Store->PictureSlots.Items(0)->SetTitle(QString::fromUtf8(title));
    sinceLastEdit.start();
    Store->ScheduleGallerySave(false);
    EXPECT_TRUE(Store->GallerySavePending());
  }
  // The precise timer may fire late, never early: two seconds after the last
  // edit at the soonest.
  ASSERT_TRUE(QTest::qWaitFor([this] { return WritesOf("\\qvl_1.xml") > 0; }, 10000));
  // savedAfter is measured from the last edit, not the first.
  EXPECT_GE(savedAfter, TCollectionStore::kGallerySaveDelayMs);
  // A short further wait shows that no second write follows.
  QTest::qWait(100);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 1);
  EXPECT_FALSE(Store->GallerySavePending());
  EXPECT_NE(Get(Collection(), "\\qvl_1.xml").find("<Title>three</Title>"), std::string::npos);
}

TEST_F(StoreTest, SaveNowCancelsThePendingSave) {
  OpenCollection();
  Store->AppVars.LastGalleryID = "1";
  Writes.clear();
  Store->ScheduleGallerySave(false);
  // The save now stops the pending timer, so waiting past the delay adds no second write.
  Store->ScheduleGallerySave(true);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 1);
  EXPECT_FALSE(Store->GallerySavePending());
  QTest::qWait(2200);
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 1);
}

TEST_F(StoreTest, PendingSaveIsWrittenBeforeTheSlotsAreEmptied) {
  OpenCollection();
  Store->AppVars.LastGalleryID = "1";
  EditPicture(1, "Edited just now");
  // AddGallery flushes the pending edit to gallery 1 before the slots are emptied, and the new
  // gallery gets a file of ten empty slots.
  Store->AddGallery("2", QStringLiteral("Next"));
  EXPECT_NE(Get(Collection(), "\\qvl_1.xml").find("<Title>Edited just now</Title>"),
            std::string::npos);
  EXPECT_EQ(Get(Collection(), "\\qvl_2.xml"), kTenEmptySlots);
}

TEST_F(StoreTest, MarkGalleryPublishedClearsTheFlags) {
  OpenBareCollection();
  Put(Collection(), "\\qvl_4.xml",
      "<Gallery><Picture Loaded=\"y\" ImageModified=\"y\" TitleModified=\"y\" "
      "CommentModified=\"y\" RotateDegree=\"-180\"><Title>T</Title></Picture>"
      "<Picture Loaded=\"n\"/></Gallery>");
  auto g = std::make_unique<TGalleryDetails>();
  g->ID = "4";
  g->PictureListModified = g->PutBackFromRemoved = g->TitleModified = g->Removed = true;
  TGalleryDetails* gallery = g.get();
  Store->GalleryList.Add("4", std::move(g));
  // The file is read and rewritten with every flag lowered. RotateDegree -180 and the title stay,
  // the ID becomes the slot number "1", and the absent comment is written as the default.
  Store->MarkGalleryPublished("4");
  EXPECT_EQ(Get(Collection(), "\\qvl_4.xml"),
            Head() +
                "<Gallery>\r\n   <Picture Loaded = \"y\" ID = \"1\" ImageModified = \"n\" "
                "TitleModified = \"n\" CommentModified = \"n\" RotateDegree = \"-180\">\r\n      "
                "<Title>T</Title>\r\n      <Comment>Comment here</Comment>\r\n   </Picture>" +
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>\r\n   <Picture Loaded = \"n\"/>"
                "\r\n   <Picture Loaded = \"n\"/>"
                "\r\n</Gallery>");
  // The gallery's change flags drop but Removed stays, and the gallery list is written once.
  EXPECT_FALSE(gallery->PictureListModified || gallery->PutBackFromRemoved ||
               gallery->TitleModified);
  EXPECT_TRUE(gallery->Removed);
  EXPECT_EQ(WritesOf("\\GalleryList.xml"), 1);

  // A gallery missing from GalleryList still has its file rewritten, but the list itself is not
  // written.
  Put(Collection(), "\\qvl_77.xml", "<Gallery/>");
  Writes.clear();
  Store->MarkGalleryPublished("77");
  EXPECT_EQ(WritesOf("\\qvl_77.xml"), 1);
  EXPECT_EQ(WritesOf("\\GalleryList.xml"), 0);
}

}  // namespace
}  // namespace qv
