// The picture commands of the main window, driven as a user drives them:
// clicks, buttons, keys and the dialogs they open.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <cerrno>
#include <cstring>

#include "ClickLabel.h"
#include "Commonfunctions.h"
#include "InteractivePanel.h"
#include "TestFixtures_test.h"
#include "collection/GalleryFiles.h"
#include "collection/PictureClip.h"
#include "container/DiskDamage_test.h"
#include "container/SFSOsPosix.h"
#include "imaging/PictureDecode.h"

namespace qv {
namespace {

// Every test shares the one application clipboard, so SetUp and TearDown clear it and no test sees
// data left by another.
QClipboard& Clipboard() {
  return *QGuiApplication::clipboard();
}

// A picture whose top-left corner is red, so that a turn shows.
QImage Cornered(int width, int height) {
  QImage image = test::FilledImage(width, height, QColor(40, 90, 200));
  // The red block covers the top-left fifth each way: for 400 x 300 that is x 0..79 and y 0..59.
  // So pixel (10, 10) is red and (390, 10) is not, until a turn moves the block to another corner.
  for (int y = 0; y < height / 5; ++y)
    for (int x = 0; x < width / 5; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  return image;
}

// Loose bounds rather than an exact match with qRgb(255, 0, 0), since stored images come back
// through an encoder and a decoder and need not keep exact channel values.
bool IsRed(QRgb p) {
  return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
}

// Every write and growth of the disk fails: the disk is full.
class TFullDisk : public TDiskFaults {
 public:
  // Registering in the constructor and clearing in the destructor limits the full disk to the
  // object's scope, which the tests open as a block around one command; copies are deleted so only
  // one object registers and clears the hook.
  TFullDisk() { SetDiskFaults(this); }
  ~TFullDisk() override { SetDiskFaults(nullptr); }
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;
  // Any write, of any file at any offset and length, fails with ENOSPC, and so does any growth
  // below.
  int BeforeWrite(const std::string&, int64_t, int32_t) override { return ENOSPC; }
  int BeforeGrow(const std::string&, int64_t) override { return ENOSPC; }
};

// The exact text a failed store shows; tests compare it whole against what TMessageBoxAnswerer
// collected.
const QString kNotStored =
    QStringLiteral("The picture was not stored: the collection file could not be written.");

// Builds a dialog action that types the title and then presses OK; the editor named TntEditTitle
// is dereferenced unchecked, so it may be used only on dialogs that have one.
test::TModalScript::TAction EnterTitle(const QString& title) {
  return [title](QWidget& d) {
    d.findChild<QLineEdit*>(QStringLiteral("TntEditTitle"))->setText(title);
    test::Click(QStringLiteral("TntButtonOk"))(d);
  };
}

// Each test starts a main window over a fresh collection whose gallery "1" is shown, with the file
// chooser replaced by NextFile and every stored-file write recorded in Written.
class PictureCommands : public testing::Test {
 protected:
  // Order matters: the clipboard is empty before the window starts, so its first Paste state sees
  // no picture, and resources, the collection and MakeMore's files all exist before StartForm
  // opens them. A fatal ASSERT in SetUp makes gtest skip the test body.
  void SetUp() override {
    Clipboard().clear();
    Fixture.MakeResources({test::TThemeSetup()});
    Fixture.MakeCollection(QStringLiteral("Photos"), Galleries);
    MakeMore();
    Form = test::StartForm(Fixture);
    ASSERT_TRUE(Form->GalleryReady);
    // No real file dialog opens: each request is counted, and the answer is whatever NextFile
    // holds at that moment. An empty NextFile means nothing is chosen.
    Form->ChoosePictureFile = [this](QWidget*) {
      ++FileAsked;
      return NextFile;
    };
    // Every file the store writes is recorded by name; GallerySaves counts the gallery file's
    // entries among them.
    QObject::connect(&Form->Store, &TCollectionStore::StoredFileWritten,
                     [this](const QString& name) { Written.push_back(name.toStdString()); });
    // Keyboard tests need the window active before their first key.
    Activate();
  }

  // A window manager gives the window back its activation when a dialog
  // closes; the offscreen platform does not.
  void Activate() {
    // Called again after dialogs close and before key presses, because focus changes are only
    // delivered to an active window; an ASSERT failure here ends only this helper.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  void TearDown() override { Clipboard().clear(); }
  // More of the collection, before the window opens it.
  virtual void MakeMore() {}

  TMainForm& F() { return *Form; }
  // Slots are numbered from 1 as the window shows them, while Thumbs is indexed from 0, so slot 1
  // is Thumbs[0].
  TInteractivePanel* Thumb(int slot) { return F().Thumbs[static_cast<size_t>(slot - 1)]; }
  void Click(int slot) { QTest::mouseClick(Thumb(slot), Qt::LeftButton); }
  // Yields nullptr for an empty slot; tests rely on that to tell empty slots from filled ones.
  const TPictureDetails* Picture(int slot) { return F().Store.PictureSlots.Items(slot - 1); }

  // The stored name of a gallery-1 image; the letters used are 'o', 'l', 'm' and 't'. Image(1,
  // 'l') is "\qvl_1_1l.jpg", which messages show without its leading backslash.
  std::string Image(int slot, char letter) {
    return TCollectionStore::PictureImageName("1", slot, letter);
  }
  bool Exists(int slot, char letter) {
    return F().Store.CollectionContainer->FileExists(Image(slot, letter));
  }
  std::string Stored(const std::string& name) {
    return ReadStoredFile(*F().Store.CollectionContainer, name);
  }
  // Decodes the stored bytes so tests can check the size and pixels the store actually wrote.
  QImage StoredImage(int slot, char letter) {
    const std::string bytes = Stored(Image(slot, letter));
    return ToQImage(
        DecodePicture(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  }
  // Counts writes of gallery 1's file since SetUp; tests compare counts before and after a command
  // rather than absolute values.
  int GallerySaves() const {
    return static_cast<int>(std::count(Written.begin(), Written.end(), "\\qvl_1.xml"));
  }

  // QImage::save picks the format from the file extension; its result is not checked.
  QString WriteFile(const QString& name, const QImage& image) {
    const QString path = Fixture.Dir.filePath(name);
    image.save(path);
    return path;
  }

  // Adds a picture to an empty slot the way a user does: a click on the
  // slot, a file chosen, a title entered.
  void AddPicture(int slot, const QImage& image, const QString& title) {
    // The slot must be empty, or the click would only select a filled slot. The clipboard must
    // offer no picture, because a picture there brings PasteDialog first, before the title prompt
    // this script expects.
    ASSERT_EQ(Picture(slot), nullptr);
    NextFile = WriteFile(QStringLiteral("add.png"), image);
    test::TModalScript prompt({{QStringLiteral("AddPictureDialog"), EnterTitle(title)}});
    Click(slot);
    ASSERT_TRUE(prompt.Done());
    ASSERT_NE(Picture(slot), nullptr);
    // Clearing NextFile stops a later click on an empty slot from adding the same file again.
    NextFile.clear();
  }

  void PutClip(const QByteArray& bytes) {
    // Only our format is set, as a copy from this program does; QClipboard takes ownership of the
    // released QMimeData.
    auto data = std::make_unique<QMimeData>();
    data->setData(PictureClipboardFormat, bytes);
    Clipboard().setMimeData(data.release());
  }
  bool ClipboardHoldsClip() {
    const QMimeData* d = Clipboard().mimeData();
    // Our format must be the only one: Copy is expected to replace whatever was there, text
    // included.
    return d != nullptr && d->formats() == QStringList{PictureClipboardFormat};
  }
  bool ClipboardEmpty() {
    const QMimeData* d = Clipboard().mimeData();
    // Counts both no mime data and mime data without formats as empty, since either can follow a
    // clear.
    return d == nullptr || d->formats().isEmpty();
  }

  // Read by SetUp's MakeCollection; a subclass constructor can append to it, because fixture
  // constructors run before SetUp.
  std::vector<std::pair<std::string, QString>> Galleries{{"1", QStringLiteral("Wedding")}};
  test::TProgramFixture Fixture;
  std::unique_ptr<TMainForm> Form;
  int FileAsked = 0;
  QString NextFile;
  std::vector<std::string> Written;
};

// A click that only selects must never call the chooser: FileAsked is compared before and after.
TEST_F(PictureCommands, TheDisplaysOwnClickOffersNothing) {
  // The start-up showed slot 1 selected and empty: no dialog came up.
  EXPECT_EQ(F().SelectedThumb, Thumb(1));
  EXPECT_EQ(FileAsked, 0);
  // A click on a filled slot offers nothing either.
  AddPicture(2, Cornered(60, 40), QStringLiteral("Two"));
  const int asked = FileAsked;
  Click(2);
  EXPECT_EQ(FileAsked, asked);
}

TEST_F(PictureCommands, AnEmptySlotClickOffersTheClipboardPictureOrAFile) {
  // Nothing on the clipboard: the file dialog at once.
  Click(2);
  // With nothing on the clipboard the chooser is asked once; NextFile is empty, so nothing is
  // added, yet the slot is selected and focused.
  EXPECT_EQ(FileAsked, 1);
  EXPECT_EQ(F().SelectedThumb, Thumb(2));
  EXPECT_EQ(F().focusWidget(), Thumb(2));

  struct TCase {
    const char* What;
    const char* Button;
    int FilesAsked;
    int Slot;
  };
  // Cancel must skip the file chooser, while Browse goes on to it; each case clicks its own empty
  // slot, and neither case stores anything.
  const TCase cases[] = {{"Cancel", "TntButtonCancel", 0, 3}, {"Browse", "TntButtonBrowse", 1, 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Set again in each round so that every case finds an image offered when its slot is clicked.
    Clipboard().setImage(Cornered(400, 300));
    QSize preview;
    test::TModalScript offer(
        {{QStringLiteral("PasteDialog"), [&](QWidget& d) {
            preview = d.findChild<QLabel*>(QStringLiteral("TntImage"))->pixmap().size();
            test::Click(QString::fromUtf8(c.Button))(d);
          }}});
    const int before = FileAsked;
    Click(c.Slot);
    EXPECT_TRUE(offer.Done());
    // The 400 x 300 picture keeps its 4:3 shape in the dialog's preview: 160 x 120.
    EXPECT_EQ(preview, QSize(160, 120));
    EXPECT_EQ(FileAsked - before, c.FilesAsked);
    EXPECT_EQ(Picture(c.Slot), nullptr);
  }

  // Bytes under our format that break its rules are no picture.
  PutClip(QByteArray("QVPC\x01\x00garbage", 13));
  test::TModalScript none({{QStringLiteral("PasteDialog"), test::CloseBox}});
  const int before = FileAsked;
  Click(4);
  EXPECT_EQ(none.StepsDone(), 0u);
  EXPECT_EQ(FileAsked, before + 1);
}

TEST_F(PictureCommands, PasteEmptiesTheClipboardOnlyAfterAStore) {
  // Another program's picture, its title prompt declined: it stays.
  Clipboard().setImage(Cornered(300, 200));
  {
    // An image from another program gets a title prompt prefilled with "Title here"; cancelling it
    // must leave both the slot and the clipboard as they were.
    test::TModalScript script({{QStringLiteral("PasteDialog"), test::Click("TntButtonPaste")},
                               {QStringLiteral("AddPictureDialog"), [](QWidget& d) {
                                  EXPECT_EQ(d.findChild<QLineEdit*>("TntEditTitle")->text(),
                                            QStringLiteral("Title here"));
                                  test::Click("TntButtonCancel")(d);
                                }}});
    Click(2);
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(Picture(2), nullptr);
  EXPECT_TRUE(Clipboard().mimeData()->hasImage());

  // Accepted: stored with "Title here" and no comment, and the clipboard
  // is empty.
  {
    // Accepting the prefilled title stores the picture with that title and an empty comment; the
    // clipboard is then cleared.
    test::TModalScript script({{QStringLiteral("PasteDialog"), test::Click("TntButtonPaste")},
                               {QStringLiteral("AddPictureDialog"), test::Click("TntButtonOk")}});
    Click(3);
    EXPECT_TRUE(script.Done());
  }
  ASSERT_NE(Picture(3), nullptr);
  EXPECT_EQ(Picture(3)->Title(), QStringLiteral("Title here"));
  EXPECT_EQ(Picture(3)->Comment(), QString());
  EXPECT_TRUE(ClipboardEmpty());

  // Our own picture over a full disk: the slot keeps its picture and the
  // clipboard keeps the clip.
  AddPicture(4, Cornered(120, 80), QStringLiteral("Old"));
  // Kept so the failed paste below can be shown to leave slot 4's large image byte for byte.
  const std::string oldLarge = Stored(Image(4, 'l'));
  TPictureDetails details;
  details.SetTitle(QStringLiteral("Clipped"));
  details.SetComment(QStringLiteral("From afar"));
  // A clip built the way Copy builds one, with title, comment and a 90 x 60 bitmap, so the paste
  // brings no prompt.
  TPictureDetailsClip clip;
  clip.SetDetails(details);
  clip.SetBitmap(Cornered(90, 60));
  PutClip(WritePictureClip(clip));
  {
    test::TMessageBoxAnswerer told;
    // The paste into the selected slot 4 fails on the full disk: one message, the old picture and
    // the clip both stay.
    TFullDisk full;
    F().ThumbToolPasteClick();
    EXPECT_EQ(told.Texts, std::vector<QString>{kNotStored});
  }
  EXPECT_TRUE(ClipboardHoldsClip());
  EXPECT_EQ(Stored(Image(4, 'l')), oldLarge);
  EXPECT_EQ(Picture(4)->Title(), QStringLiteral("Old"));

  // With room on the disk: its title and comment, no prompt, and the
  // clipboard is empty, so that it cannot be pasted twice.
  test::TModalScript noPrompt({{QStringLiteral("AddPictureDialog"), test::CloseBox}});
  // With the disk free again the same clip pastes: the title and comment come from the clip, no
  // prompt appears, and the large image keeps its 90 x 60 size.
  F().ThumbToolPasteClick();
  EXPECT_EQ(noPrompt.StepsDone(), 0u);
  EXPECT_EQ(Picture(4)->Title(), QStringLiteral("Clipped"));
  EXPECT_EQ(Picture(4)->Comment(), QStringLiteral("From afar"));
  EXPECT_EQ(StoredImage(4, 'l').size(), QSize(90, 60));
  EXPECT_TRUE(ClipboardEmpty());
}

TEST_F(PictureCommands, CopyPutsOurFormatAloneAndCutRemovesOnlyWhatIsOnTheClipboard) {
  AddPicture(1, Cornered(300, 200), QStringLiteral("Cake"));
  // A CR LF comment checks that the clip keeps line breaks byte for byte.
  F().Store.SetPictureComment(*F().SelectedPicture, QStringLiteral("Line 1\r\nLine 2"));
  // Text on the clipboard beforehand shows that Copy removes it, because ClipboardHoldsClip
  // requires our format alone.
  Clipboard().setText(QStringLiteral("something else"));
  F().ThumbToolCopyClick();
  ASSERT_TRUE(ClipboardHoldsClip());
  const QByteArray bytes = Clipboard().mimeData()->data(PictureClipboardFormat);
  // The clip on the clipboard is read back with the same reader Paste uses; it carries title,
  // comment, the picture's ID and the full 300 x 200 bitmap.
  const auto clip =
      ReadPictureClip(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()));
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->Details().Title(), QStringLiteral("Cake"));
  EXPECT_EQ(clip->Details().Comment(), QStringLiteral("Line 1\r\nLine 2"));
  EXPECT_EQ(clip->Details().ID, "1");
  EXPECT_EQ(clip->Bitmap().size(), QSize(300, 200));

  // Without its large image nothing reaches the clipboard: the picture
  // stays, and the user hears why.
  const std::string large = Stored(Image(1, 'l'));
  // With the large image gone, Cut cannot build its clip; it must refuse and name the missing file
  // instead of deleting.
  F().Store.CollectionContainer->DeleteFile(Image(1, 'l'));
  Clipboard().clear();
  {
    test::TMessageBoxAnswerer refusals;
    F().ThumbToolCutClick();
    EXPECT_EQ(refusals.Texts, std::vector<QString>{QStringLiteral(
                                  "Picture 1 \"Cake\" cannot be read. Its image qvl_1_1l.jpg is "
                                  "missing.")});
  }
  EXPECT_NE(Picture(1), nullptr);
  // The refusal deletes nothing: the thumbnail, medium and master images all remain.
  EXPECT_TRUE(Exists(1, 't') && Exists(1, 'm') && Exists(1, 'o'));
  EXPECT_TRUE(ClipboardEmpty());

  // With it: the picture goes, but for its master.
  WriteStoredFile(*F().Store.CollectionContainer, Image(1, 'l'), large);
  const int saves = GallerySaves();
  F().ThumbToolCutClick();
  EXPECT_TRUE(ClipboardHoldsClip());
  EXPECT_EQ(Picture(1), nullptr);
  EXPECT_EQ(F().SelectedPicture, nullptr);
  // Cut removes the thumbnail, medium and large images but keeps the master 'o'. The gallery file
  // is written once, with the slot's entry reduced to a Loaded="n" element.
  EXPECT_FALSE(Exists(1, 't') || Exists(1, 'm') || Exists(1, 'l'));
  EXPECT_TRUE(Exists(1, 'o'));
  // The slot's display and the title editor are reset too, since no picture is selected any more.
  EXPECT_TRUE(F().ThumbImages[0]->pixmap().isNull());
  EXPECT_FALSE(F().TntEditPictureTitle->isEnabled());
  EXPECT_EQ(GallerySaves(), saves + 1);
  EXPECT_NE(Stored("\\qvl_1.xml").find("<Picture Loaded = \"n\"/>"), std::string::npos);
  EXPECT_TRUE(F().ShownGallery->PictureListModified);
}

TEST_F(PictureCommands, DeleteAsksFirstAndTheDeleteKeyLeavesTheEditorsAlone) {
  AddPicture(1, Cornered(300, 200), QStringLiteral("Cake"));
  QSize preview;
  {
    test::TModalScript cancel(
        {{QStringLiteral("DeleteDialog"), [&](QWidget& d) {
            preview = d.findChild<QLabel*>(QStringLiteral("TntImage"))->pixmap().size();
            EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("TntLabelQuestion"))->text(),
                      QStringLiteral("Do you want to delete this picture?"));
            // Return, the dialog's default answer, leaves the picture in place, so Return does not
            // delete.
            test::Press(Qt::Key_Return)(d);
          }}});
    F().ThumbToolDelete->click();
    EXPECT_TRUE(cancel.Done());
  }
  // The main picture (545 x 364 with the picture on it) fitted into 180 x 120.
  EXPECT_EQ(preview, QSize(180, 120));
  EXPECT_NE(Picture(1), nullptr);

  // The Delete key in the title editor deletes a character.
  Activate();
  // With the title editor focused, the Delete key belongs to the editor: it removes the "C" after
  // the cursor and no dialog opens.
  F().TntEditPictureTitle->setFocus();
  F().TntEditPictureTitle->setCursorPosition(0);
  {
    test::TModalScript none({{QStringLiteral("DeleteDialog"), test::CloseBox}});
    QTest::keyClick(F().TntEditPictureTitle, Qt::Key_Delete);
    EXPECT_EQ(none.StepsDone(), 0u);
    EXPECT_EQ(F().TntEditPictureTitle->text(), QStringLiteral("ake"));
  }

  // On the thumbnail it asks, and "Delete" deletes.
  Click(1);
  Activate();
  test::TModalScript remove({{QStringLiteral("DeleteDialog"), test::Click("TntButtonDelete")}});
  QTest::keyClick(Thumb(1), Qt::Key_Delete);
  EXPECT_TRUE(remove.Done());
  EXPECT_EQ(Picture(1), nullptr);
  EXPECT_FALSE(F().ThumbToolDelete->isEnabled());
  // Deleting keeps the master image and removes the large one; with the slot empty, the Delete
  // button is disabled.
  EXPECT_TRUE(Exists(1, 'o'));
  EXPECT_FALSE(Exists(1, 'l'));
}

TEST_F(PictureCommands, FiveKeystrokesGiveOneSaveTwoSecondsAfterTheLast) {
  AddPicture(1, Cornered(60, 40), QStringLiteral("Cake"));
  // The flags are lowered first, so the test can see the typing raise them again.
  F().SelectedPicture->TitleModified = false;
  F().ShownGallery->PictureListModified = false;
  const int saves = GallerySaves();
  F().TntEditPictureTitle->setFocus();
  F().TntEditPictureTitle->end(false);
  for (const char c : {'s', ' ', 'p', 'i', 'e'}) QTest::keyClick(F().TntEditPictureTitle, c);
  QElapsedTimer sinceLast;
  sinceLast.start();
  // Typing changes the record and raises both flags at once, but writes nothing yet.
  EXPECT_EQ(GallerySaves(), saves);
  EXPECT_EQ(F().SelectedPicture->Title(), QStringLiteral("Cakes pie"));
  EXPECT_TRUE(F().SelectedPicture->TitleModified);
  EXPECT_TRUE(F().ShownGallery->PictureListModified);
  // The save follows only after a quiet spell: it comes at least 1900 ms after the last key (two
  // seconds less some slack), and the extra 300 ms wait proves five keys gave one save, not five.
  ASSERT_TRUE(test::ProcessUntil([&] { return GallerySaves() > saves; }));
  EXPECT_GE(sinceLast.elapsed(), 1900);
  QTest::qWait(300);
  EXPECT_EQ(GallerySaves(), saves + 1);
  EXPECT_NE(Stored("\\qvl_1.xml").find("<Title>Cakes pie</Title>"), std::string::npos);

  // Enter goes on to the comment, whose lines are kept with CR LF.
  QTest::keyClick(F().TntEditPictureTitle, Qt::Key_Return);
  EXPECT_EQ(F().focusWidget(), F().TntRichEditPictureComment);
  EXPECT_EQ(F().TntEditPictureTitle->text(), QStringLiteral("Cakes pie"));
  QTest::keyClicks(F().TntRichEditPictureComment, QStringLiteral("a"));
  QTest::keyClick(F().TntRichEditPictureComment, Qt::Key_Return);
  QTest::keyClicks(F().TntRichEditPictureComment, QStringLiteral("b"));
  // A Return typed in the comment is stored as CR LF, so "a", Return, "b" gives "a\r\nb"; the
  // write is only scheduled, not done.
  EXPECT_EQ(F().SelectedPicture->Comment(), QStringLiteral("a\r\nb"));
  EXPECT_TRUE(F().Store.GallerySavePending());
}

TEST_F(PictureCommands, RotationsTurnFromTheMasterAndNeverRewriteIt) {
  AddPicture(1, Cornered(400, 300), QStringLiteral("Turned"));
  // Kept to show that no rotation ever rewrites the master image.
  const std::string master = Stored(Image(1, 'o'));
  auto rotate = [&](const char* button) {
    test::TModalScript script({{QStringLiteral("RotateDialog"), test::Click(button)}});
    F().ThumbToolRotate->click();
    EXPECT_TRUE(script.Done());
  };

  // Cancel leaves the angle at 0 and the large image at its 400 x 300.
  rotate("TntButtonCancel");
  EXPECT_EQ(Picture(1)->RotateDegree, 0);
  EXPECT_EQ(StoredImage(1, 'l').size(), QSize(400, 300));

  // A quarter turn clockwise: -90, the corner at the top right.
  rotate("TntButtonOk");
  // One clockwise quarter turn records -90 in the gallery file and swaps the large image to 300 x
  // 400. The red corner moves from (10, 10) to the top right, e.g. (290, 10).
  EXPECT_EQ(Picture(1)->RotateDegree, -90);
  EXPECT_NE(Stored("\\qvl_1.xml").find("RotateDegree = \"-90\""), std::string::npos);
  QImage large = StoredImage(1, 'l');
  EXPECT_EQ(large.size(), QSize(300, 400));
  EXPECT_TRUE(IsRed(large.pixel(290, 10)));
  EXPECT_FALSE(IsRed(large.pixel(10, 10)));
  EXPECT_EQ(Stored(Image(1, 'o')), master);

  // A store that fails commits no angle.
  const std::string gallery = Stored("\\qvl_1.xml");
  {
    test::TMessageBoxAnswerer told;
    TFullDisk full;
    rotate("TntButtonOk");
    EXPECT_EQ(told.Texts, std::vector<QString>{kNotStored});
  }
  // The full disk stops the next turn: the angle stays -90, and the gallery file and the large
  // image keep their bytes.
  EXPECT_EQ(Picture(1)->RotateDegree, -90);
  EXPECT_EQ(Stored("\\qvl_1.xml"), gallery);
  EXPECT_EQ(StoredImage(1, 'l').size(), QSize(300, 400));

  // Three more turns go -180, -270 and then 0, not -360; each is made from the unchanged master.
  for (const int expected : {-180, -270, 0}) {
    rotate("TntButtonOk");
    EXPECT_EQ(Picture(1)->RotateDegree, expected);
    EXPECT_EQ(Stored(Image(1, 'o')), master);
  }
  large = StoredImage(1, 'l');
  // After four committed quarter turns the large image is 400 x 300 again, with the red corner
  // back at the top left.
  EXPECT_EQ(large.size(), QSize(400, 300));
  EXPECT_TRUE(IsRed(large.pixel(10, 10)));
  EXPECT_FALSE(IsRed(large.pixel(390, 10)));
}

// A write that must reach the disk before a picture's images change or go
// fails once (the list's flag, the gallery file with the picture's flag or
// without the picture): nothing after it happens, the slot shows its picture
// as before, and the user is told.
TEST_F(PictureCommands, AFailedWriteThatTheImagesWaitForChangesNothingAndIsTold) {
  // Deletes the selected slot's picture by confirming the dialog.
  const auto remove = [this] {
    test::TModalScript script({{QStringLiteral("DeleteDialog"), test::Click("TntButtonDelete")}});
    F().ThumbToolDelete->click();
    EXPECT_TRUE(script.Done());
  };
  // Stores a new 90 x 60 file over the selected slot's picture through the Picture button, titled
  // "Added 3b".
  const auto storeFile = [this] {
    NextFile = WriteFile(QStringLiteral("new.png"), Cornered(90, 60));
    test::TModalScript script(
        {{QStringLiteral("AddPictureDialog"), EnterTitle(QStringLiteral("Added 3b"))}});
    F().ThumbToolPicture->click();
    EXPECT_TRUE(script.Done());
  };
  const QString notRemoved =
      QStringLiteral("The picture was not removed: the collection file could not be written.");
  struct TCase {
    const char* What;
    bool ListFlagRaised;
    std::function<void()> Command;
    QString Told;
  };
  // Per the case names, the flag's starting value decides which write the single failure lands on:
  // the list's when the flag starts down, the gallery file's when it starts up.
  const TCase cases[] = {
      {"Delete, the list's write", false, remove, notRemoved},
      {"Delete, the gallery file's write", true, remove, notRemoved},
      {"a file stored over it, the list's write", false, storeFile, kNotStored},
      {"a file stored over it, the gallery file's write", true, storeFile, kNotStored},
  };
  int slot = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case gets a fresh slot and a picture 301, 302, ... pixels wide, so the cases never
    // share a picture.
    ++slot;
    AddPicture(slot, Cornered(300 + slot, 200), QStringLiteral("Cake"));
    TPictureDetails* record = F().SelectedPicture;
    ASSERT_EQ(record, Picture(slot));
    // Clearing the record's flags and saving both files makes the stored state match memory, so
    // any stored change afterwards can only come from the command.
    record->ImageModified = false;
    record->TitleModified = false;
    F().ShownGallery->PictureListModified = c.ListFlagRaised;
    F().Store.ScheduleGallerySave(true);
    F().Store.SaveGalleryList();
    const std::string gallery = Stored("\\qvl_1.xml");
    const std::string list = Stored("\\GalleryList.xml");
    std::map<char, std::string> images;
    for (const char i : {'o', 'l', 'm', 't'}) images[i] = Stored(Image(slot, i));
    {
      test::TMessageBoxAnswerer told;
      // The write fails once inside this block; Fired proves the command actually reached that
      // write.
      test::TOneFailedWrite failure(Fixture.CollectionPath);
      c.Command();
      EXPECT_TRUE(failure.Fired);
      EXPECT_EQ(told.Texts, std::vector<QString>{c.Told});
    }
    // Read through the slot: a record the command freed is never touched.
    const TPictureDetails* now = Picture(slot);
    // The record and the selection must be the same object as before the command, still holding
    // its title and unmodified image.
    EXPECT_EQ(now, record);
    EXPECT_EQ(F().SelectedPicture, record);
    EXPECT_TRUE(now != nullptr && !now->ImageModified && now->Title() == u"Cake");
    EXPECT_EQ(F().TntEditPictureTitle->text(), QStringLiteral("Cake"));
    EXPECT_FALSE(F().ThumbImages[static_cast<size_t>(slot - 1)]->pixmap().isNull());
    EXPECT_TRUE(F().ThumbToolDelete->isEnabled());
    EXPECT_EQ(F().ShownGallery->PictureListModified, c.ListFlagRaised);
    for (const char i : {'o', 'l', 'm', 't'})
      EXPECT_EQ(Exists(slot, i) ? Stored(Image(slot, i)) : "", images[i]) << i;
    EXPECT_EQ(Stored("\\qvl_1.xml"), gallery);
    EXPECT_EQ(Stored("\\GalleryList.xml"), list);
  }
}

// Ctrl+X, Ctrl+C and Ctrl+V go by the focused control: the thumbnails take
// pictures, the editors text, anything else nothing.
TEST_F(PictureCommands, ShortcutsFollowTheFocus) {
  AddPicture(1, Cornered(60, 40), QStringLiteral("Cake"));
  enum class TFocus { Thumbnail, Title, Comment, ToolButton };
  enum class TClip { Empty, Text, Picture };
  // One row per focus and Ctrl key: what the clipboard holds first, then whether slot 1 still
  // holds a picture, what the clipboard holds, and the text of both editors.
  struct TRow {
    TFocus Focus;
    Qt::Key Key;
    TClip Before;
    bool PictureAfter;  // slot 1 holds a picture
    TClip After;        // what the clipboard holds
    QString Title;      // the title editor's text
    QString Comment;    // the comment editor's text
  };
  const QString cake = QStringLiteral("Cake");
  // Rows to note: Ctrl+X in the title empties the title but leaves the picture; Ctrl+C in the
  // comment, with nothing selected, leaves the picture on the clipboard; every key on a tool
  // button changes nothing.
  const TRow rows[] = {
      {TFocus::Thumbnail, Qt::Key_C, TClip::Empty, true, TClip::Picture, cake, {}},
      {TFocus::Thumbnail, Qt::Key_X, TClip::Empty, false, TClip::Picture, {}, {}},
      {TFocus::Thumbnail, Qt::Key_V, TClip::Picture, true, TClip::Empty, cake, {}},
      {TFocus::Title, Qt::Key_C, TClip::Empty, true, TClip::Text, cake, {}},
      {TFocus::Title, Qt::Key_X, TClip::Empty, true, TClip::Text, {}, {}},
      {TFocus::Title, Qt::Key_V, TClip::Text, true, TClip::Text, QStringLiteral("note"), {}},
      {TFocus::Comment, Qt::Key_V, TClip::Text, true, TClip::Text, cake, QStringLiteral("note")},
      {TFocus::Comment, Qt::Key_C, TClip::Picture, true, TClip::Picture, cake, {}},
      {TFocus::ToolButton, Qt::Key_V, TClip::Picture, true, TClip::Picture, cake, {}},
      {TFocus::ToolButton, Qt::Key_C, TClip::Empty, true, TClip::Empty, cake, {}},
      {TFocus::ToolButton, Qt::Key_X, TClip::Empty, true, TClip::Empty, cake, {}},
  };
  // The picture as our clip, taken once.
  F().ThumbToolCopyClick();
  // The clip bytes are taken once so each row can put back the same picture, restoring slot 1
  // after a cut.
  const QByteArray clip = Clipboard().mimeData()->data(PictureClipboardFormat);
  for (const TRow& r : rows) {
    SCOPED_TRACE(testing::Message() << "focus " << static_cast<int>(r.Focus) << ", key "
                                    << QKeySequence(r.Key).toString().toStdString());
    // The same start: slot 1 filled, "Cake", no comment, slot 1 selected.
    if (Picture(1) == nullptr) {
      PutClip(clip);
      F().ThumbToolPasteClick();
    }
    Click(1);
    // Resets both editors so each row starts from "Cake" and an empty comment.
    F().TntEditPictureTitle->setText(cake);
    F().TntRichEditPictureComment->clear();
    switch (r.Before) {
      case TClip::Empty:
        Clipboard().clear();
        break;
      case TClip::Text:
        Clipboard().setText(QStringLiteral("note"));
        break;
      case TClip::Picture:
        PutClip(clip);
        break;
    }
    QWidget* target = nullptr;
    switch (r.Focus) {
      case TFocus::Thumbnail:
        target = Thumb(1);
        break;
      case TFocus::Title:
        target = F().TntEditPictureTitle;
        // Select all so that Ctrl+C and Ctrl+X act on the whole "Cake" and Ctrl+V replaces it with
        // "note".
        F().TntEditPictureTitle->selectAll();
        break;
      case TFocus::Comment:
        target = F().TntRichEditPictureComment;
        break;
      case TFocus::ToolButton:
        target = F().ToolButtonNew;
        break;
    }
    // Setting focus needs an active window, which an earlier row's dialog may have taken away.
    Activate();
    target->setFocus();
    ASSERT_EQ(F().focusWidget(), target);
    QTest::keyClick(target, r.Key, Qt::ControlModifier);

    EXPECT_EQ(Picture(1) != nullptr, r.PictureAfter);
    switch (r.After) {
      case TClip::Empty:
        EXPECT_TRUE(ClipboardEmpty());
        break;
      case TClip::Text:
        // Copy or cut leaves "Cake" and a text paste leaves "note", so either counts, as long as
        // our picture format is not there.
        EXPECT_TRUE(Clipboard().text() == cake || Clipboard().text() == QStringLiteral("note"));
        EXPECT_FALSE(Clipboard().mimeData()->hasFormat(PictureClipboardFormat));
        break;
      case TClip::Picture:
        EXPECT_TRUE(ClipboardHoldsClip());
        break;
    }
    if (r.PictureAfter) {
      EXPECT_EQ(F().TntEditPictureTitle->text(), r.Title);
      EXPECT_EQ(F().TntRichEditPictureComment->toPlainText(), r.Comment);
    }
  }
}

// Cut, Copy and Delete are enabled exactly when the selected slot holds a
// picture, Paste exactly when the clipboard offers one, however the slot or
// the clipboard came to be so.
TEST_F(PictureCommands, TheToolBarButtonsFollowTheSlotAndTheClipboard) {
  enum class THow { Click, CtrlX, CtrlC, CtrlV, DeleteKey, Elsewhere };
  enum class TClip { Ours, Image, Text, Nothing };
  struct TRow {
    THow How;
    bool Filled;   // the selected slot holds a picture before
    TClip Clip;    // the clipboard before; for Elsewhere what another program puts there
    bool Picture;  // Cut, Copy and Delete enabled after
    bool Paste;    // Paste enabled after
  };
  // Rows to note: Ctrl+X on a filled slot always leaves our clip, so Paste is enabled; Ctrl+V that
  // stores a picture clears the clipboard, so Paste ends disabled, and on an empty slot it fills
  // the slot; keys on an empty slot change nothing.
  const TRow rows[] = {
      {THow::Click, true, TClip::Ours, true, true},
      {THow::Click, true, TClip::Image, true, true},
      {THow::Click, true, TClip::Text, true, false},
      {THow::Click, true, TClip::Nothing, true, false},
      {THow::Click, false, TClip::Ours, false, true},
      {THow::Click, false, TClip::Image, false, true},
      {THow::Click, false, TClip::Text, false, false},
      {THow::Click, false, TClip::Nothing, false, false},
      {THow::CtrlX, true, TClip::Ours, false, true},
      {THow::CtrlX, true, TClip::Image, false, true},
      {THow::CtrlX, true, TClip::Text, false, true},
      {THow::CtrlX, true, TClip::Nothing, false, true},
      {THow::CtrlX, false, TClip::Ours, false, true},
      {THow::CtrlX, false, TClip::Image, false, true},
      {THow::CtrlX, false, TClip::Text, false, false},
      {THow::CtrlX, false, TClip::Nothing, false, false},
      {THow::CtrlC, true, TClip::Ours, true, true},
      {THow::CtrlC, true, TClip::Image, true, true},
      {THow::CtrlC, true, TClip::Text, true, true},
      {THow::CtrlC, true, TClip::Nothing, true, true},
      {THow::CtrlC, false, TClip::Ours, false, true},
      {THow::CtrlC, false, TClip::Image, false, true},
      {THow::CtrlC, false, TClip::Text, false, false},
      {THow::CtrlC, false, TClip::Nothing, false, false},
      {THow::CtrlV, true, TClip::Ours, true, false},
      {THow::CtrlV, true, TClip::Image, true, false},
      {THow::CtrlV, true, TClip::Text, true, false},
      {THow::CtrlV, true, TClip::Nothing, true, false},
      {THow::CtrlV, false, TClip::Ours, true, false},
      {THow::CtrlV, false, TClip::Image, true, false},
      {THow::CtrlV, false, TClip::Text, false, false},
      {THow::CtrlV, false, TClip::Nothing, false, false},
      {THow::DeleteKey, true, TClip::Ours, false, true},
      {THow::DeleteKey, true, TClip::Image, false, true},
      {THow::DeleteKey, true, TClip::Text, false, false},
      {THow::DeleteKey, true, TClip::Nothing, false, false},
      {THow::DeleteKey, false, TClip::Ours, false, true},
      {THow::DeleteKey, false, TClip::Image, false, true},
      {THow::DeleteKey, false, TClip::Text, false, false},
      {THow::DeleteKey, false, TClip::Nothing, false, false},
      {THow::Elsewhere, true, TClip::Ours, true, true},
      {THow::Elsewhere, true, TClip::Image, true, true},
      {THow::Elsewhere, true, TClip::Text, true, false},
      {THow::Elsewhere, true, TClip::Nothing, true, false},
      {THow::Elsewhere, false, TClip::Ours, false, true},
      {THow::Elsewhere, false, TClip::Image, false, true},
      {THow::Elsewhere, false, TClip::Text, false, false},
      {THow::Elsewhere, false, TClip::Nothing, false, false},
  };
  AddPicture(1, Cornered(60, 40), QStringLiteral("Cake"));
  F().ThumbToolCopyClick();
  const QByteArray clip = Clipboard().mimeData()->data(PictureClipboardFormat);
  ASSERT_FALSE(clip.isEmpty());
  // Our clip and a plain image both count as a picture on offer; text and an empty clipboard do
  // not.
  const auto offers = [](TClip c) { return c == TClip::Ours || c == TClip::Image; };
  const auto put = [&](TClip c) {
    switch (c) {
      case TClip::Ours:
        PutClip(clip);
        break;
      case TClip::Image:
        Clipboard().setImage(Cornered(40, 30));
        break;
      case TClip::Text:
        Clipboard().setText(QStringLiteral("note"));
        break;
      case TClip::Nothing:
        Clipboard().clear();
        break;
    }
  };
  // A user's click: on an empty slot the paste offer is declined, or the
  // file chooser (which chooses nothing) comes.
  const auto select = [&](int slot, TClip now) {
    std::vector<test::TModalScript::TStep> steps;
    if (Picture(slot) == nullptr && offers(now))
      steps.push_back({QStringLiteral("PasteDialog"), test::Click("TntButtonCancel")});
    test::TModalScript script(std::move(steps));
    Click(slot);
    EXPECT_TRUE(script.Done());
  };
  // Ctrl+V rows fill empty slots, so each row looks for the next empty slot from 2 upward.
  const auto firstEmpty = [&] {
    int slot = 2;
    while (Picture(slot) != nullptr) ++slot;
    return slot;
  };

  for (const TRow& r : rows) {
    SCOPED_TRACE(testing::Message() << "how " << static_cast<int>(r.How) << ", filled " << r.Filled
                                    << ", clipboard " << static_cast<int>(r.Clip));
    // Slot 1 holds the picture again, pasted back as the user would.
    if (Picture(1) == nullptr) {
      // Pasted back through the dialog, as a user would, because an earlier Ctrl+X or Delete
      // emptied slot 1.
      PutClip(clip);
      test::TModalScript paste({{QStringLiteral("PasteDialog"), test::Click("TntButtonPaste")}});
      Click(1);
      ASSERT_TRUE(paste.Done());
      ASSERT_NE(Picture(1), nullptr);
    }
    const int slot = r.Filled ? 1 : firstEmpty();
    // Keeps the search within the slots the test expects to use.
    ASSERT_LE(slot, 10);
    // Someone else's change starts from the other answer for Paste.
    const TClip before =
        r.How == THow::Elsewhere ? (offers(r.Clip) ? TClip::Nothing : TClip::Image) : r.Clip;
    put(before);
    select(slot, before);
    ASSERT_EQ(F().SelectedThumb, Thumb(slot));

    std::vector<test::TModalScript::TStep> steps;
    Qt::Key key = Qt::Key_unknown;
    switch (r.How) {
      case THow::Click:
        break;
      case THow::Elsewhere:
        put(r.Clip);
        break;
      case THow::CtrlX:
        key = Qt::Key_X;
        break;
      case THow::CtrlC:
        key = Qt::Key_C;
        break;
      case THow::CtrlV:
        key = Qt::Key_V;
        // Only another program's image asks for a title; our own clip pastes without a prompt.
        if (r.Clip == TClip::Image)
          steps.push_back({QStringLiteral("AddPictureDialog"), test::Click("TntButtonOk")});
        break;
      case THow::DeleteKey:
        key = Qt::Key_Delete;
        // On an empty slot the Delete key opens no dialog, so no step is expected.
        if (r.Filled)
          steps.push_back({QStringLiteral("DeleteDialog"), test::Click("TntButtonDelete")});
        break;
    }
    if (key != Qt::Key_unknown) {
      Activate();
      Thumb(slot)->setFocus();
      ASSERT_EQ(F().focusWidget(), Thumb(slot));
      test::TModalScript script(std::move(steps));
      // Delete is pressed on its own; the other keys are pressed with Ctrl.
      QTest::keyClick(Thumb(slot), key,
                      key == Qt::Key_Delete ? Qt::NoModifier : Qt::ControlModifier);
      EXPECT_TRUE(script.Done());
    }

    // The three picture buttons must agree with each other and with the row; Paste is checked
    // separately against the clipboard.
    EXPECT_EQ(F().ThumbToolCut->isEnabled(), r.Picture);
    EXPECT_EQ(F().ThumbToolCopy->isEnabled(), r.Picture);
    EXPECT_EQ(F().ThumbToolDelete->isEnabled(), r.Picture);
    EXPECT_EQ(F().ThumbToolPaste->isEnabled(), r.Paste);
  }
}

TEST_F(PictureCommands, TheLargeViewReplacesThePageUntilBack) {
  AddPicture(1, Cornered(300, 200), QStringLiteral("Big"));
  QTest::mouseClick(F().TntLabelLargeView, Qt::LeftButton);
  EXPECT_TRUE(F().TntImageLarge->isVisible());
  // The large view of a 300 x 200 picture measures 312 x 212, 12 pixels more each way.
  EXPECT_EQ(F().TntImageLarge->size(), QSize(312, 212));
  EXPECT_FALSE(F().PanelOuterBorder->isVisible());
  EXPECT_FALSE(F().TntPanelToolBar->isVisible());
  EXPECT_TRUE(F().TntPanelToolBar2->isVisible());

  // Back restores the page and both tool bars and releases the large pixmap.
  F().ToolButtonBack->click();
  EXPECT_FALSE(F().TntImageLarge->isVisible());
  EXPECT_TRUE(F().TntImageLarge->pixmap().isNull());
  EXPECT_TRUE(F().PanelOuterBorder->isVisible());
  EXPECT_TRUE(F().TntPanelToolBar->isVisible());
  EXPECT_FALSE(F().TntPanelToolBar2->isVisible());

  // An empty slot has no large view.
  Click(2);
  QTest::mouseClick(F().TntLabelLargeView, Qt::LeftButton);
  EXPECT_FALSE(F().TntImageLarge->isVisible());
  EXPECT_TRUE(F().PanelOuterBorder->isVisible());
}

TEST_F(PictureCommands, PointingAtAThumbnailNamesItsPictureOrOffersOne) {
  AddPicture(1, Cornered(60, 40), QStringLiteral("<b>Cake</b>"));
  Thumb(1)->DoMouseEnter();
  EXPECT_TRUE(F().TntStaticTextMouseOver->isHidden());
  // The tooltip, read as HTML and turned into plain text, gives back the raw "<b>Cake</b>", so a
  // title's markup is shown as text, not applied.
  EXPECT_EQ(QTextDocumentFragment::fromHtml(Thumb(1)->toolTip()).toPlainText(),
            QStringLiteral("<b>Cake</b>"));
  Thumb(1)->DoMouseLeave();

  TInteractivePanel* empty = Thumb(7);
  empty->DoMouseEnter();
  EXPECT_TRUE(empty->toolTip().isEmpty());
  EXPECT_TRUE(F().TntStaticTextMouseOver->isVisible());
  EXPECT_EQ(F().TntStaticTextMouseOver->text(), QStringLiteral("Add picture"));
  // The 75 x 35 "Add picture" text is centred over the empty thumbnail; integer division rounds
  // the centre down.
  EXPECT_EQ(F().TntStaticTextMouseOver->pos(), QPoint(empty->x() + (empty->width() - 75) / 2,
                                                      empty->y() + (empty->height() - 35) / 2));
  // A picture stored while the mouse is still there: the offer goes.
  AddPicture(7, Cornered(60, 40), QStringLiteral("Seven"));
  EXPECT_TRUE(F().TntStaticTextMouseOver->isHidden());
  empty->DoMouseLeave();
  EXPECT_TRUE(F().TntStaticTextMouseOver->isHidden());
}

// The prompt takes a title of any length; the editor in place shows it whole
// and keeps it through an edit.  Only typing stops at 50 characters.
TEST_F(PictureCommands, ALongTitleIsShownWholeAndOnlyTypingStopsAtTheLimit) {
  // Sixty characters, ten more than typing allows.
  const QString sixty = QStringLiteral("0123456789").repeated(6);
  AddPicture(1, Cornered(60, 40), sixty);
  // Clicking away and back makes the editor load the title afresh from the record.
  Click(2);
  Click(1);
  QLineEdit* editor = F().TntEditPictureTitle;
  EXPECT_EQ(editor->text(), sixty);
  Activate();
  editor->setFocus();
  editor->end(false);
  // At 60 characters a typed "x" is refused; after Backspace there are 59, still over the limit,
  // so the next "x" is refused too.
  QTest::keyClick(editor, 'x');
  EXPECT_EQ(editor->text(), sixty);
  EXPECT_EQ(Picture(1)->Title(), sixty);
  QTest::keyClick(editor, Qt::Key_Backspace);
  EXPECT_EQ(Picture(1)->Title(), sixty.left(59));
  QTest::keyClick(editor, 'x');
  EXPECT_EQ(Picture(1)->Title(), sixty.left(59));

  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("short"));
  EXPECT_EQ(Picture(1)->Title(), QStringLiteral("short"));
  // After "short" (5 characters) only 45 of the 60 "y" fit before the 50-character limit.
  QTest::keyClicks(editor, QString(60, u'y'));
  EXPECT_EQ(Picture(1)->Title(), QStringLiteral("short") + QString(45, u'y'));
}

// Gallery 2 holds pictures in slots 1 and 2 with all their images; gallery 1
// is shown.  Each command is started right after a click on gallery 2's
// label, so that the switch comes due while the command's dialog is open.
class CommandsDuringASwitch : public PictureCommands {
 protected:
  // Runs before SetUp, so MakeCollection creates both galleries.
  CommandsDuringASwitch() { Galleries.emplace_back("2", QStringLiteral("Party")); }

  void MakeMore() override {
    std::map<std::string, std::string> files;
    // Gallery 2's XML lists slots 1 and 2 as loaded, each with a title.
    files["\\qvl_2.xml"] =
        "<Gallery><Picture Loaded=\"y\" ID=\"1\"><Title>Other one</Title></Picture>"
        "<Picture Loaded=\"y\" ID=\"2\"><Title>Other two</Title></Picture></Gallery>";
    // Each of the two slots gets four 60 x 40 yellow JPEGs, one per letter: eight images, nine
    // files with the XML.
    for (const char* slot : {"1", "2"})
      for (const char letter : {'o', 'l', 'm', 't'})
        files[std::string("\\qvl_2_") + slot + letter + ".jpg"] =
            test::EncodePicture(test::FilledImage(60, 40, Qt::yellow), "JPG");
    test::PutStoredFiles(Fixture.CollectionPath, files);
  }

  // Every file of gallery 2 with its bytes.
  std::map<std::string, std::string> GalleryTwo() {
    std::map<std::string, std::string> files;
    // Gallery 2's files as the store itself lists them, each paired with its current bytes, so any
    // change to gallery 2 shows up.
    for (const std::string& name : TGalleryFiles::OwnFiles(*F().Store.CollectionContainer, "2"))
      files[name] = Stored(name);
    return files;
  }

  void ClickGallery(const char* id) {
    auto* label = F().findChild<TClickLabel*>(QStringLiteral("GalleryLabel_") + id);
    ASSERT_NE(label, nullptr);
    QTest::mouseClick(label, Qt::LeftButton);
  }

  bool Shown(const char* id) {
    // The switch is carried out by events, so it is awaited rather than checked at once.
    return test::ProcessUntil(
        [&] { return F().ShownGallery != nullptr && F().ShownGallery->ID == id; });
  }

  // The switch's own time has come (while a dialog is open).
  void SwitchCameDue() {
    // The click on a gallery label starts TimerLoadGallery; once it stops, the switch's time has
    // come while the command's dialog is still open.
    EXPECT_TRUE(test::ProcessUntil([&] { return !F().TimerLoadGallery.isActive(); }));
  }

  test::TModalScript::TAction AfterTheSwitchCameDue(test::TModalScript::TAction act) {
    // Wraps a dialog action so it runs only after the switch has come due.
    return [this, act](QWidget& d) {
      SwitchCameDue();
      act(d);
    };
  }
};

TEST_F(CommandsDuringASwitch, ACommandActsOnWhatWasSelectedAndTheSwitchWaitsForIt) {
  const QString file = WriteFile(QStringLiteral("new.png"), Cornered(200, 150));
  struct TRow {
    const char* Command;
    std::function<void()> Arrange;
    std::function<void()> Start;
    std::vector<test::TModalScript::TStep> Dialogs;
    std::function<void()> Check;
  };
  // Every row clicks gallery 2 and starts its command at once, so the command must act on gallery
  // 1's selected slot while the switch waits.
  const TRow rows[] = {
      {"Delete",
       [&] { AddPicture(1, Cornered(120, 80), QStringLiteral("Gone")); },
       [&] { F().ThumbToolDelete->click(); },
       {{QStringLiteral("DeleteDialog"),
         AfterTheSwitchCameDue(test::Click(QStringLiteral("TntButtonDelete")))}},
       [&] {
         EXPECT_FALSE(Exists(1, 'l'));
         EXPECT_EQ(Stored("\\qvl_1.xml").find("<Title>Gone</Title>"), std::string::npos);
       }},
      {"Rotate",
       [&] { AddPicture(1, Cornered(400, 300), QStringLiteral("Turned")); },
       [&] { F().ThumbToolRotate->click(); },
       {{QStringLiteral("RotateDialog"),
         AfterTheSwitchCameDue(test::Click(QStringLiteral("TntButtonOk")))}},
       [&] {
         EXPECT_EQ(StoredImage(1, 'l').size(), QSize(300, 400));
         EXPECT_NE(Stored("\\qvl_1.xml").find("RotateDegree = \"-90\""), std::string::npos);
       }},
      {"Add, file dialog",
       [&] {
         // The chooser itself waits for the switch to come due before answering, so the switch
         // comes due between the file choice and the title prompt.
         F().ChoosePictureFile = [&](QWidget*) {
           SwitchCameDue();
           return file;
         };
       },
       [&] { Click(2); },
       {{QStringLiteral("AddPictureDialog"), EnterTitle(QStringLiteral("From a file"))}},
       [&] {
         EXPECT_TRUE(Exists(2, 'l'));
         EXPECT_NE(Stored("\\qvl_1.xml").find("<Title>From a file</Title>"), std::string::npos);
       }},
      {"Add, paste dialog",
       [&] { Clipboard().setImage(Cornered(300, 200)); },
       [&] { Click(3); },
       {{QStringLiteral("PasteDialog"),
         AfterTheSwitchCameDue(test::Click(QStringLiteral("TntButtonPaste")))},
        {QStringLiteral("AddPictureDialog"), EnterTitle(QStringLiteral("Pasted"))}},
       [&] {
         EXPECT_TRUE(Exists(3, 'l'));
         EXPECT_NE(Stored("\\qvl_1.xml").find("<Title>Pasted</Title>"), std::string::npos);
       }},
      {"Add, title prompt",
       [&] { NextFile = file; },
       [&] { Click(4); },
       {{QStringLiteral("AddPictureDialog"),
         AfterTheSwitchCameDue(EnterTitle(QStringLiteral("Named late")))}},
       [&] {
         EXPECT_TRUE(Exists(4, 'l'));
         EXPECT_NE(Stored("\\qvl_1.xml").find("<Title>Named late</Title>"), std::string::npos);
       }},
  };
  // Nine files: the XML and two slots times four images.
  const std::map<std::string, std::string> two = GalleryTwo();
  ASSERT_EQ(two.size(), 9u);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Command);
    row.Arrange();
    {
      test::TModalScript script(row.Dialogs);
      ClickGallery("2");
      row.Start();
      // Until the command's dialogs are done, gallery 1 stays shown; only afterwards does gallery
      // 2 appear.
      EXPECT_TRUE(script.Done());
      // The command is over: now the switch runs.
      EXPECT_TRUE(Shown("2"));
    }
    // Gallery 1's files show the command's effect even though gallery 2 is now shown, and gallery
    // 2's files are unchanged.
    row.Check();
    EXPECT_EQ(GalleryTwo(), two);
    // Undoes what a row arranged, returns to gallery 1 and reactivates the window for the next
    // row.
    F().ChoosePictureFile = [this](QWidget*) { return NextFile; };
    Clipboard().clear();
    NextFile.clear();
    ClickGallery("1");
    ASSERT_TRUE(Shown("1"));
    Activate();
  }
}

// Files that cannot be read, chosen in the file dialog: the decoder's reason
// in a message box, no title prompt, and nothing stored.
TEST_F(PictureCommands, AnUnreadableFileIsRefusedWithTheDecodersReason) {
  AddPicture(1, Cornered(60, 40), QStringLiteral("Kept"));
  // Kept to show that no refused file touches slot 1's picture.
  const std::string large = Stored(Image(1, 'l'));
  auto write = [&](const QString& name, const QByteArray& bytes) {
    const QString path = Fixture.Dir.filePath(name);
    test::WriteDiskFile(path, bytes);
    return path;
  };
  // The first half of a whole 200 x 150 encoding: its signature is valid but its data stops.
  auto cutInHalf = [&](const QString& name, const char* format) {
    const QByteArray whole =
        QByteArray::fromStdString(test::EncodePicture(Cornered(200, 150), format));
    return write(name, whole.left(whole.size() / 2));
  };
  // A run-length BMP of 20000 x 6000 pixels (120 megapixels) that ends at
  // once: small, whole, and too large.
  auto le = [](std::initializer_list<uint32_t> words, int bytes) {
    QByteArray out;
    for (const uint32_t w : words)
      for (int k = 0; k < bytes; ++k) out += static_cast<char>(w >> (8 * k) & 0xFF);
    return out;
  };
  // The file's length field is 14 + 40 + 1024 + 2, the two headers, a 1024-byte palette and two
  // bytes of pixels, and the third word is the offset where those two bytes start. Planes 1, 8
  // bits per pixel.
  const QByteArray huge = QByteArray("BM") + le({14 + 40 + 1024 + 2, 0, 14 + 40 + 1024}, 4) +
                          le({40, 20000, 6000}, 4) + le({1, 8}, 2) + le({1, 2, 0, 0, 0, 0}, 4) +
                          QByteArray(1024, '\0') + QByteArray("\x00\x01", 2);
  QByteArray emf(44, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");

  struct TCase {
    const char* What;
    QString File;
    QString Message;  // "" for the decoder's own reason
    // An extra piece the shown message must contain, for the cases whose reason is worth naming.
    const char* Says = "";
  };
  const QString metafiles = QStringLiteral("Windows metafiles (WMF, EMF) cannot be read.");
  const TCase cases[] = {
      {"a truncated JPEG", cutInHalf(QStringLiteral("cut.jpg"), "JPG"), {}, "JPEG"},
      {"a truncated PNG", cutInHalf(QStringLiteral("cut.png"), "PNG"), {}},
      {"a text file named .jpg", write(QStringLiteral("notes.jpg"), "Shopping: milk, eggs.\n"), {}},
      {"a PNG signature and junk",
       write(QStringLiteral("junk.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'x')),
       {}},
      {"an empty file", write(QStringLiteral("empty.jpg"), {}),
       QStringLiteral("The picture file is empty.")},
      {"a WMF",
       write(QStringLiteral("a.wmf"), QByteArray("\xD7\xCD\xC6\x9A", 4) + QByteArray(40, '\0')),
       metafiles},
      {"an EMF", write(QStringLiteral("a.emf"), emf), metafiles},
      {"over 100 megapixels", write(QStringLiteral("huge.bmp"), huge), {}, "100 megapixels"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    QString expected = c.Message;
    // The decoder's exception text is the exact message the window must show when the case gives
    // none of its own.
    try {
      DecodePictureFile(c.File);
      ADD_FAILURE() << "the file decodes";
    } catch (const EPictureError& e) {
      if (expected.isEmpty()) expected = QString::fromUtf8(e.what());
    }
    // The substring check keeps the reason's key words, "JPEG" or "100 megapixels", under test
    // without fixing the rest of the wording.
    EXPECT_TRUE(expected.contains(QString::fromUtf8(c.Says))) << expected.toStdString();
    NextFile = c.File;
    test::TModalScript prompt({{QStringLiteral("AddPictureDialog"), test::CloseBox}});
    test::TMessageBoxAnswerer refusals;
    // Selecting slot 1 first makes the click on empty slot 2 a fresh selection every round, so the
    // chooser is asked for c.File each time.
    Click(1);
    Click(2);
    EXPECT_EQ(refusals.Texts, std::vector<QString>{expected});
    EXPECT_EQ(prompt.StepsDone(), 0u);
    // The refusal comes before the title prompt, and nothing is stored, not even a master image.
    EXPECT_EQ(Picture(2), nullptr);
    EXPECT_FALSE(Exists(2, 'o'));
    EXPECT_EQ(Stored(Image(1, 'l')), large);
    EXPECT_EQ(Picture(1)->Title(), QStringLiteral("Kept"));
  }
}

// A clipboard picture that cannot be read, pasted: its reason, and neither
// the slot nor the clipboard changes.
TEST_F(PictureCommands, AnUnreadableClipIsRefusedWithItsReason) {
  TPictureDetailsClip clip;
  // A clip with no details, only a bitmap.
  clip.SetBitmap(Cornered(90, 60));
  const QByteArray whole = WritePictureClip(clip);
  // The PNG's last bytes are gone, the lengths made to fit.
  QByteArray cut = whole.left(whole.size() - 40);
  uint32_t png = 0;
  std::memcpy(&png, whole.constData() + 18, 4);
  png -= 40;
  cut.replace(18, 4, QByteArray(reinterpret_cast<const char*>(&png), 4));
  std::string decoderReason;
  // Reading the cut clip directly gives the reason the decoder reports, the message Paste must
  // show for it.
  ReadPictureClip(std::span(reinterpret_cast<const uint8_t*>(cut.constData()), cut.size()),
                  &decoderReason);

  struct TCase {
    const char* What;
    std::function<void()> Put;
    QString Message;
  };
  const TCase cases[] = {
      {"our format, its rules broken", [&] { PutClip(QByteArray("QVPC\x01\x00garbage", 13)); },
       QString::fromUtf8(kDamagedClipMessage)},
      {"our format, its picture cut short", [&] { PutClip(cut); },
       QString::fromStdString(decoderReason)},
      {"another program's PNG that does not decode",
       [] {
         auto data = std::make_unique<QMimeData>();
         // Another program's clipboard image that carries a PNG signature but cannot be decoded.
         data->setData(QStringLiteral("application/x-qt-image"),
                       QByteArray("\x89PNG\r\n\x1a\nnothing", 15));
         Clipboard().setMimeData(data.release());
       },
       QStringLiteral("The picture on the clipboard cannot be read.")},
  };
  // The two "our format" cases must show different messages; otherwise the test could not tell
  // them apart.
  EXPECT_NE(decoderReason, kDamagedClipMessage);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    c.Put();
    // Recorded so the test can show a refused paste leaves the clipboard's formats untouched.
    const QStringList formats = Clipboard().mimeData()->formats();
    test::TMessageBoxAnswerer refusals;
    F().ThumbToolPasteClick();
    EXPECT_EQ(refusals.Texts, std::vector<QString>{c.Message});
    // Slot 1 was selected and empty at start, and a refused paste leaves it empty.
    EXPECT_EQ(Picture(1), nullptr);
    EXPECT_EQ(Clipboard().mimeData()->formats(), formats);
  }
}

// A stored picture whose image cannot be read, damaged on the disk or gone:
// each command that reads it names the picture and the reason, and changes
// nothing.
TEST_F(PictureCommands, AStoredPictureThatCannotBeReadIsNamedByEachCommand) {
  struct TCase {
    const char* What;
    char Image;
    bool Damaged;  // else deleted
    std::function<void()> Command;
    std::function<void()> ExpectUnchanged;
  };
  const auto largeView = [this] { QTest::mouseClick(F().TntLabelLargeView, Qt::LeftButton); };
  const auto pageShown = [this] {
    EXPECT_FALSE(F().TntImageLarge->isVisible());
    EXPECT_TRUE(F().PanelOuterBorder->isVisible());
  };
  const auto rotate = [this] {
    test::TModalScript never({{QStringLiteral("RotateDialog"), test::CloseBox}});
    F().ThumbToolRotate->click();
    EXPECT_EQ(never.StepsDone(), 0u);
  };
  // A refused rotation leaves the selected picture at angle 0.
  const auto notTurned = [this] { EXPECT_EQ(F().SelectedPicture->RotateDegree, 0); };
  // A refused Copy or Cut puts nothing on the clipboard and leaves the picture selected.
  const auto clipboardEmpty = [this] {
    EXPECT_TRUE(ClipboardEmpty());
    EXPECT_NE(F().SelectedPicture, nullptr);
  };
  // Large view and the clipboard commands read the large image 'l'; rotation reads the master 'o'.
  const TCase cases[] = {
      {"Large View, damaged", 'l', true, largeView, pageShown},
      {"Large View, gone", 'l', false, largeView, pageShown},
      {"Copy, damaged", 'l', true, [this] { F().ThumbToolCopyClick(); }, clipboardEmpty},
      {"Cut, damaged", 'l', true, [this] { F().ThumbToolCutClick(); }, clipboardEmpty},
      {"Rotate, damaged", 'o', true, rotate, notTurned},
      {"Rotate, gone", 'o', false, rotate, notTurned},
  };
  int slot = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ++slot;
    // Pictures of their own sizes: no two stored images share their bytes.
    AddPicture(slot, Cornered(300 + slot, 200), QStringLiteral("Cake"));
    const std::string name = Image(slot, c.Image);
    // Damage finds the file by its bytes, which is why every slot's pictures have their own size.
    if (c.Damaged)
      test::DamageStoredBytes(Fixture.CollectionPath, Stored(name));
    else
      F().Store.CollectionContainer->DeleteFile(name);
    Clipboard().clear();
    const std::string gallery = Stored("\\qvl_1.xml");
    test::TMessageBoxAnswerer refusals;
    c.Command();
    ASSERT_EQ(refusals.Texts.size(), 1u);
    // The message starts with the picture's standard naming text and goes on to give the reason,
    // so it must be longer than that start.
    const QString expected =
        TCollectionStore::UnreadablePictureText(slot, QStringLiteral("Cake"), {});
    EXPECT_TRUE(refusals.Texts[0].startsWith(expected)) << refusals.Texts[0].toStdString();
    EXPECT_GT(refusals.Texts[0].size(), expected.size());
    if (!c.Damaged) {
      // For a missing image the reason is exact: the stored name without its leading backslash,
      // e.g. "Its image qvl_1_1l.jpg is missing."
      EXPECT_EQ(refusals.Texts[0], expected + QStringLiteral("Its image ") +
                                       QString::fromStdString(name.substr(1)) +
                                       QStringLiteral(" is missing."));
    }
    c.ExpectUnchanged();
    // No refused command writes the gallery file.
    EXPECT_EQ(Stored("\\qvl_1.xml"), gallery);
  }
}

}  // namespace
}  // namespace qv
