// The dialogs of the picture commands: their results, texts, places and
// previews.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "AddPictureDialog.h"
#include "DeleteDialog.h"
#include "InteractivePanel.h"
#include "PasteDialog.h"
#include "PictureFileDialog.h"
#include "RotateDialog.h"
#include "TestFixtures_test.h"
#include "imaging/PictureBitmap.h"

namespace qv {
namespace {

using test::TAnswer;

// A solid picture of the given size; the preview checks only look at its size.
QImage Preview(int width, int height) {
  return test::FilledImage(width, height, Qt::darkCyan);
}

TEST(PictureDialogs, AnswerTheirButtonsEnterEscapeAndTheCloseBox) {
  const QSize client(480, 208);
  test::ExpectAnswers<TDeleteDialog>(
      {
          {"Delete", test::Click(QStringLiteral("TntButtonDelete")), mrOk},
          {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
          // Cancel is the default button: Enter does not delete.
          {"Enter", test::Press(Qt::Key_Return), mrCancel},
          {"keypad Enter", test::Press(Qt::Key_Enter, Qt::KeypadModifier), mrCancel},
          {"Escape", test::Press(Qt::Key_Escape), mrCancel},
          {"close box", test::CloseBox, mrCancel},
      },
      client);
  test::ExpectAnswers<TPasteDialog>(
      {
          {"Paste", test::Click(QStringLiteral("TntButtonPaste")), mrYes},
          {"Browse", test::Click(QStringLiteral("TntButtonBrowse")), mrNo},
          {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
          {"Enter", test::Press(Qt::Key_Return), mrYes},
          {"Escape", test::Press(Qt::Key_Escape), mrCancel},
          {"close box", test::CloseBox, mrCancel},
      },
      client);
  // Enter in the title edit accepts with mrOk.
  test::ExpectAnswers<TAddPictureDialog>(
      {
          {"OK", test::Click(QStringLiteral("TntButtonOk")), mrOk},
          {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
          {"Enter in the title", test::Press(Qt::Key_Return), mrOk},
          {"keypad Enter", test::Press(Qt::Key_Enter, Qt::KeypadModifier), mrOk},
          {"Escape", test::Press(Qt::Key_Escape), mrCancel},
          {"close box", test::CloseBox, mrCancel},
      },
      client);
  // Rotate is checked for its buttons, Escape and the close box only; no Enter case is listed.
  test::ExpectAnswers<TRotateDialog>(
      {
          {"OK", test::Click(QStringLiteral("TntButtonOk")), mrOk},
          {"Cancel", test::Click(QStringLiteral("TntButtonCancel")), mrCancel},
          {"Escape", test::Press(Qt::Key_Escape), mrCancel},
          {"close box", test::CloseBox, mrCancel},
      },
      client);
}

// Object name, text and place of one control.
struct TControl {
  const char* Name;
  QString Text;
  QRect Place;
};

// Finds each control by object name. A null Text skips the text check; otherwise the text is read
// from a QLabel or any button. A Place of zero width checks only the position, so {8, 8, 0, 0}
// asserts pos() == (8, 8); any other Place must match the whole geometry.
void ExpectControls(QWidget& dialog, const std::vector<TControl>& controls) {
  for (const TControl& c : controls) {
    QWidget* w = dialog.findChild<QWidget*>(QString::fromUtf8(c.Name));
    ASSERT_NE(w, nullptr) << c.Name;
    if (!c.Text.isNull()) {
      QString text;
      if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
      EXPECT_EQ(text, c.Text) << c.Name;
    }
    if (c.Place.width() > 0)
      EXPECT_EQ(w->geometry(), c.Place) << c.Name;
    else
      EXPECT_EQ(w->pos(), c.Place.topLeft()) << c.Name;
  }
}

TEST(PictureDialogs, ShowTheirTextsInTheirPlaces) {
  TDeleteDialog del(nullptr);
  EXPECT_EQ(del.windowTitle(), QStringLiteral("Delete"));
  del.SetQuestion(QStringLiteral("Do you want to delete this picture?"));
  ExpectControls(del,
                 {
                     {"TntLabel1", QStringLiteral("This action cannot be undone!"), {8, 8, 0, 0}},
                     {"TntLabelQuestion",
                      QStringLiteral("Do you want to delete this picture?"),
                      {8, 32, 0, 0}},
                     {"TntLabel2", QStringLiteral("Preview:"), {292, 8, 0, 0}},
                     {"PanelPreview", QString(), {292, 32, 182, 122}},
                     {"TntImage", QString(), {1, 1, 180, 120}},
                     {"TntButtonDelete", QStringLiteral("Delete"), {319, 176, 75, 25}},
                     {"TntButtonCancel", QStringLiteral("Cancel"), {399, 176, 75, 25}},
                 });
  // The warning label is 273 wide.
  EXPECT_EQ(del.TntLabel1->width(), 273);
  EXPECT_TRUE(del.TntLabelQuestion->wordWrap());
  // The warning is drawn in red.
  EXPECT_EQ(del.TntLabel1->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_TRUE(del.TntLabel2->font().bold());
  EXPECT_TRUE(del.TntButtonCancel->isDefault());
  // A longer question takes the lines it needs.
  const int oneLine = del.TntLabelQuestion->height();
  // 200 x's with each run of five turned into "word " make 40 space-separated words, which the
  // wrapping label has to spread over several lines.
  del.SetQuestion(QString(200, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("word ")));
  EXPECT_GT(del.TntLabelQuestion->height(), oneLine);

  TPasteDialog paste(nullptr);
  EXPECT_EQ(paste.windowTitle(), QStringLiteral("Add Picture"));
  ExpectControls(paste, {
                            {"TntLabelQuestion",
                             QStringLiteral("Would you like to paste the clipboard picture or "
                                            "browse for a picture?"),
                             {8, 8, 0, 0}},
                            {"TntLabel1", QStringLiteral("Clipboard picture:"), {292, 8, 0, 0}},
                            {"PanelPreview", QString(), {292, 32, 182, 120}},
                            {"TntImage", QString(), {1, 1, 180, 118}},
                            {"TntButtonPaste", QStringLiteral("Paste"), {238, 176, 75, 25}},
                            {"TntButtonBrowse", QStringLiteral("Browse"), {318, 176, 75, 25}},
                            {"TntButtonCancel", QStringLiteral("Cancel"), {398, 176, 75, 25}},
                        });
  EXPECT_TRUE(paste.TntButtonPaste->isDefault());

  TAddPictureDialog add(nullptr);
  EXPECT_EQ(add.windowTitle(), QStringLiteral("Add Picture"));
  ExpectControls(
      add, {
               {"TntLabel1", QStringLiteral("What is the title of the picture?"), {8, 8, 0, 0}},
               {"TntLabel2", QStringLiteral("Title:"), {8, 32, 0, 0}},
               {"TntEditTitle", QString(), {80, 32, 201, 21}},
               {"TntLabel3", QStringLiteral("Preview:"), {292, 8, 0, 0}},
               {"PanelPreview", QString(), {292, 32, 182, 122}},
               {"TntImage", QString(), {1, 1, 180, 120}},
               {"TntButtonOk", QStringLiteral("OK"), {320, 176, 75, 25}},
               {"TntButtonCancel", QStringLiteral("Cancel"), {400, 176, 75, 25}},
           });

  TRotateDialog rotate(nullptr);
  EXPECT_EQ(rotate.windowTitle(), QStringLiteral("Rotate"));
  ExpectControls(rotate,
                 {
                     {"Thumb2", QString(), {44, 8, 105, 105}},
                     {"InteractivePanel1", QString(), {188, 8, 105, 105}},
                     {"InteractivePanel2", QString(), {332, 8, 105, 105}},
                     {"TntImage90", QString(), {1, 1, 103, 103}},
                     {"TntRadioButton90", QStringLiteral("90 degree"), {44, 116, 103, 17}},
                     {"TntRadioButton180", QStringLiteral("180 degree"), {188, 116, 103, 17}},
                     {"TntRadioButton270", QStringLiteral("270 degree"), {332, 116, 103, 17}},
                     {"TntButtonOk", QStringLiteral("OK"), {319, 176, 75, 25}},
                     {"TntButtonCancel", QStringLiteral("Cancel"), {399, 176, 75, 25}},
                 });
  // The 90-degree choice is preset.
  EXPECT_TRUE(rotate.TntRadioButton90->isChecked());
}

TEST(PictureDialogs, ThePreviewsShowTheirPictures) {
  TDeleteDialog del(nullptr);
  // A 180 x 90 picture keeps its own size in the preview instead of being stretched to fill the
  // 180 x 120 image area.
  del.SetPreview(Preview(180, 90));
  EXPECT_EQ(del.TntImage->pixmap().size(), QSize(180, 90));
  EXPECT_EQ(del.PanelPreview->StateNormal().BorderColor(), clBlack);
  // A black border one pixel wide on a panel that does not react to clicks.
  EXPECT_EQ(del.PanelPreview->BorderWidth(), 1);
  EXPECT_FALSE(del.PanelPreview->Interactive());
  TPasteDialog paste(nullptr);
  paste.SetPreview(Preview(100, 118));
  EXPECT_EQ(paste.TntImage->pixmap().size(), QSize(100, 118));
  TAddPictureDialog add(nullptr);
  add.SetPreview(Preview(180, 120));
  EXPECT_EQ(add.TntImage->pixmap().size(), QSize(180, 120));
}

TEST(PictureDialogs, TheTitlePromptStartsInTheTitleAndKeepsWhatWasEntered) {
  // A null Typed clears the edit instead of typing; Title is the PictureTitle expected once the
  // dialog ends.
  struct TCase {
    const char* How;
    QString Typed;
    test::TModalScript::TAction Finish;
    int Result;
    QString Title;
  };
  const TCase cases[] = {
      {"typed, Enter", QStringLiteral(" at dusk"), test::Press(Qt::Key_Return), mrOk,
       QStringLiteral("Sunset at dusk")},
      {"emptied, OK", QString(), test::Click(QStringLiteral("TntButtonOk")), mrOk, QString()},
      {"typed, Cancel", QStringLiteral("x"), test::Click(QStringLiteral("TntButtonCancel")),
       mrCancel, QString()},
  };
  for (const TCase& c : cases) {
    TAddPictureDialog dialog(nullptr);
    dialog.SetTitle(QStringLiteral("Sunset"));
    QWidget* focus = nullptr;
    const int result = test::ExecAnswered(dialog, [&](QWidget& d) {
      focus = QApplication::focusWidget();
      if (c.Typed.isNull()) {
        dialog.TntEditTitle->clear();
      } else {
        // End puts the cursor after the preset "Sunset", so the typed text is appended rather than
        // replacing it.
        test::PressKey(d, Qt::Key_End);
        test::TypeText(d, c.Typed);
      }
      c.Finish(d);
    });
    EXPECT_EQ(focus, dialog.TntEditTitle) << c.How;
    EXPECT_EQ(result, c.Result) << c.How;
    EXPECT_EQ(dialog.PictureTitle, c.Title) << c.How;
  }
}

TEST(PictureDialogs, RotateChoosesByButtonOrPreview) {
  struct TCase {
    const char* How;
    test::TModalScript::TAction Choose;
    int Degrees;
  };
  auto clickPanel = [](const char* name) -> test::TModalScript::TAction {
    return [name](QWidget& d) {
      auto* panel = d.findChild<TInteractivePanel*>(QString::fromUtf8(name));
      // (50, 50) falls inside the 105-pixel panel.
      QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(50, 50));
    };
  };
  auto checkRadio = [](const char* name) -> test::TModalScript::TAction {
    return [name](QWidget& d) {
      QTest::mouseClick(d.findChild<QRadioButton*>(QString::fromUtf8(name)), Qt::LeftButton);
    };
  };
  // The answer is negative: choosing 90 gives -90, and so on. In "preview 270, then 90" the later
  // click on Thumb2, the 90 panel, decides.
  const TCase cases[] = {
      {"as preset", [](QWidget&) {}, -90},
      {"preview 180", clickPanel("InteractivePanel1"), -180},
      {"preview 270", clickPanel("InteractivePanel2"), -270},
      {"preview 270, then 90",
       [&](QWidget& d) {
         clickPanel("InteractivePanel2")(d);
         clickPanel("Thumb2")(d);
       },
       -90},
      {"button 180", checkRadio("TntRadioButton180"), -180},
      {"button 270", checkRadio("TntRadioButton270"), -270},
  };
  for (const TCase& c : cases) {
    TRotateDialog dialog(nullptr);
    const int result = test::ExecAnswered(dialog, [&](QWidget& d) {
      c.Choose(d);
      test::Click(QStringLiteral("TntButtonOk"))(d);
    });
    EXPECT_EQ(result, mrOk) << c.How;
    EXPECT_EQ(dialog.Degrees, c.Degrees) << c.How;
  }
}

// A picture shown turned by -90 previews turned by -180, -270 and -360
// from its master.
TEST(PictureDialogs, RotatePreviewsTurnOnFromHowThePictureIsShown) {
  // 206 x 103 with three bytes per pixel, as the Row(y) + 3 * x addressing below shows.
  TPictureBitmap master(206, 103, 3);
  // Red top-left corner.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      uint8_t* p = master.Row(y) + 3 * x;
      p[0] = 255;
      p[1] = 0;
      p[2] = 0;
    }
  TRotateDialog dialog(nullptr);
  // -90 is how the picture is shown now; the previews turn on from there.
  dialog.SetPicture(master, -90);
  const QImage p90 = dialog.TntImage90->pixmap().toImage();
  const QImage p180 = dialog.TntImage180->pixmap().toImage();
  const QImage p270 = dialog.TntImage270->pixmap().toImage();
  // Fitted into 103 x 103 first: 103 x 52 (rounded up).
  EXPECT_EQ(p90.size(), QSize(103, 52));
  EXPECT_EQ(p180.size(), QSize(52, 103));
  EXPECT_EQ(p270.size(), QSize(103, 52));
  auto red = [](const QImage& image, int x, int y) {
    // The thresholds allow for the blending that scaling brings to the corner's pixels.
    const QRgb p = image.pixel(x, y);
    return qRed(p) > 200 && qGreen(p) < 80;
  };
  // -180: the corner at the bottom right; -270: at the bottom left (a
  // quarter turn counter-clockwise); -360: where the master has it.
  EXPECT_TRUE(red(p90, 100, 49));
  EXPECT_TRUE(red(p180, 2, 100));
  EXPECT_TRUE(red(p270, 2, 2));
  // The -360 preview is not a copy of the -180 one: its bottom right is not red.
  EXPECT_FALSE(red(p270, 100, 49));
}

// Metafiles keep their own entries, where choosing one says why it cannot
// be read; "All graphics" offers only what can.
TEST(PictureFileDialog, OffersThePictureTypesInQtsForm) {
  // "All graphics" lists every type except the two metafiles, which appear only as their own last
  // two entries.
  const QStringList expected = {
      QStringLiteral("All graphics (*.tif *.tiff *.fax *.g3n *.g3f *.gif *.jpg *.jpeg *.jpe *.pcx "
                     "*.bmp *.dib *.rle *.ico *.cur *.png)"),
      QStringLiteral("JPEG Bitmap (JPG;JPEG;JPE) (*.jpg *.jpeg *.jpe)"),
      QStringLiteral("Portable Network Graphics (PNG) (*.png)"),
      QStringLiteral("CompuServe Bitmap (GIF) (*.gif)"),
      QStringLiteral("PaintBrush (PCX) (*.pcx)"),
      QStringLiteral("Windows Bitmap (BMP;DIB;RLE) (*.bmp *.dib *.rle)"),
      QStringLiteral("TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F) (*.tif *.tiff *.fax *.g3n *.g3f)"),
      QStringLiteral("Windows Icon (ICO) (*.ico)"),
      QStringLiteral("Windows Cursor (CUR) (*.cur)"),
      QStringLiteral("Windows Metafile (WMF) (*.wmf)"),
      QStringLiteral("Enhanced Windows Metafile (EMF) (*.emf)"),
  };
  // NameFilters splits PictureFileFilter into Qt name-filter strings of the form "Description
  // (*.ext ...)".
  EXPECT_EQ(NameFilters(PictureFileFilter), expected);
}

}  // namespace
}  // namespace qv
