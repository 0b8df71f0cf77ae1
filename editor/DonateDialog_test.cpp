/*
 * Tests the donation dialog: its answer to each way of closing, the layout of its wrapped appeal,
 * and, from the main window's Donate tool button, which web page each answer opens. Opened URLs
 * are recorded by the URL catcher, and a modal script answers the dialog while it runs.
 */
#include "DonateDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include "ClickLabel.h"

#include "MainForm.h"
#include "Product.h"
#include "TestFixtures_test.h"
#include "UrlCatcher_test.h"

namespace qv {
namespace {

using test::TAnswer;

TEST(DonateDialog, AnswersButtonsEnterEscapeAndTheCloseBox) {
  // Enter reaches the default Donate button and Escape the cancel button Donate Later, so their
  // results match the clicks; only the close box gives mrCancel.
  const std::vector<TAnswer> answers = {
      {"Donate", test::Click(QStringLiteral("TntButtonDonate")), mrYes},
      {"Donate Later", test::Click(QStringLiteral("TntButtonLater")), mrNo},
      {"Enter", test::Press(Qt::Key_Return), mrYes},
      {"Escape", test::Press(Qt::Key_Escape), mrNo},
      {"close box", test::CloseBox, mrCancel},
  };
  test::ExpectAnswers<TDonateDialog>(answers, QSize(480, 208));
}

TEST(DonateDialog, ShowsTheAppealInWrappedLines) {
  TDonateDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Donate"));
  EXPECT_EQ(dialog.TntLabel1->text(),
            QStringLiteral("Quorvalimbrette is freeware, but it wasn't free to create."));
  EXPECT_EQ(dialog.TntLabel2->text(),
            QStringLiteral("We've spent more than 1000 hours developing Quorvalimbrette for you. "
                           "Please consider donating."));
  for (const QLabel* label : {dialog.TntLabel1, dialog.TntLabel2, dialog.TntLabel3}) {
    EXPECT_EQ(label->width(), 466);
    EXPECT_TRUE(label->wordWrap());
    // A label at least as tall as its text needs at width 466 shows every wrapped line.
    EXPECT_GE(label->height(), label->heightForWidth(466));
  }
  // The lines do not run into each other.
  EXPECT_LE(dialog.TntLabel2->geometry().bottom(), dialog.TntLabel3->y());
}

TEST(DonateDialog, DonateOpensTheDonationPageAndTheLinkPictureTheHomePage) {
  test::TProgramFixture fixture;
  fixture.MakeResources({test::TThemeSetup{}});
  fixture.MakeCollection(QString(), {{"1", QStringLiteral("Photos")}});
  auto form = test::StartForm(fixture);
  test::TUrlCatcher urls;
  // Later must open nothing and Donate exactly the donation page; Opened is cleared before each
  // round so the rounds do not mix.
  for (const auto& [button, opened] : std::vector<std::pair<QString, QStringList>>{
           {QStringLiteral("TntButtonLater"), {}},
           {QStringLiteral("TntButtonDonate"), {QString::fromStdString(DonationPageURL)}}}) {
    urls.Opened.clear();
    test::TModalScript script({{QStringLiteral("DonateDialog"), test::Click(button)}});
    form->ToolButtonDonate->click();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(urls.Opened, opened) << button.toStdString();
  }
  urls.Opened.clear();
  // Turning ShowLink on and rebuilding the gallery labels gives the link picture, whose click is
  // expected to open the home page.
  form->AppVars.ShowLink = true;
  form->BuildGalleryLabels();
  QTest::mouseClick(form->ImageLink, Qt::LeftButton);
  EXPECT_EQ(urls.Opened, QStringList{QString::fromStdString(HomePageURL)});
}

}  // namespace
}  // namespace qv
