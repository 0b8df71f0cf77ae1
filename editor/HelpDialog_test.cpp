/*
 * Tests THelpDialog from outside: which answer each way of closing it gives, which link targets
 * LinkAddress lets out of the dialog, and what the about pane shows with and without the about
 * page in a resources container. The page tests build that container through a program fixture
 * that reads the shipped page from the source tree. They then either open the dialog from the main
 * form's help button under a modal script, or construct it directly.
 */
#include "HelpDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

#include "TestFixtures_test.h"
#include "UrlCatcher_test.h"

namespace qv {
namespace {

using test::TAnswer;

// Escape yields mrOk just as OK and Enter do, so a caller can tell a cancel apart only when the
// close box is used.
TEST(HelpDialog, AnswersButtonsEnterEscapeAndTheCloseBox) {
  // OK is the default and the cancel button: only the close box cancels.
  const std::vector<TAnswer> answers = {
      {"OK", test::Click(QStringLiteral("TntButtonOk")), mrOk},
      {"Enter", test::Press(Qt::Key_Return), mrOk},
      {"Escape", test::Press(Qt::Key_Escape), mrOk},
      {"close box", test::CloseBox, mrCancel},
  };
  test::ExpectAnswers<THelpDialog>(answers, QSize(480, 496));
}

TEST(HelpDialog, LinksOpenWebAndMailAddressesOnly) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("https://quorvalimbrette.example/"),
       QStringLiteral("https://quorvalimbrette.example/")},
      {QStringLiteral("www.example.com/news"), QStringLiteral("http://www.example.com/news")},
      {QStringLiteral("example.com"), QStringLiteral("http://example.com")},
      {QStringLiteral("HTTP://EXAMPLE.COM/A"), QStringLiteral("HTTP://EXAMPLE.COM/A")},
      // A mail address as it stands, not behind "http://".
      {QStringLiteral("mailto:jane@example.com"), QStringLiteral("mailto:jane@example.com")},
      {QStringLiteral("MailTo:jane@example.com"), QStringLiteral("MailTo:jane@example.com")},
      // Nothing else leaves the about box.
      {QStringLiteral("file:///etc/passwd"), QString()},
      {QStringLiteral("ftp://example.com/"), QString()},
      {QStringLiteral("javascript:alert(1)"), QString()},
      {QStringLiteral("smb://server/share"), QString()},
      {QStringLiteral("http://"), QString()},
      {QString(), QString()},
  };
  // Streaming the target into each check names the failing case in the test output.
  for (const auto& [target, address] : cases)
    EXPECT_EQ(THelpDialog::LinkAddress(target), address) << target.toStdString();
}

class HelpDialogPage : public testing::Test {
 protected:
  // A resources container holding the about page as shipped.
  void SetUp() override {
    // QV_SOURCE_DIR must name the source tree. If the page cannot be opened, the ASSERT ends SetUp
    // and gtest skips the test body.
    QFile page(qEnvironmentVariable("QV_SOURCE_DIR") +
               QStringLiteral("/resources/Information/aboutus.rtf"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    Fixture.MakeResources({test::TThemeSetup{}},
                          {{THelpDialog::kAboutPage, page.readAll().toStdString()}});
    Fixture.MakeCollection(QString(), {{"1", QStringLiteral("Photos")}});
  }

  test::TProgramFixture Fixture;
};

// The anchors of the pane, in document order.
QStringList Anchors(const QTextDocument& document) {
  QStringList anchors;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor()) {
        const QString href = it.fragment().charFormat().anchorHref();
        // Adjacent fragments with the same target count once, because one link can be split into
        // several fragments by formatting. A target repeated after another link is listed again,
        // so fragments A, A, B, A give A, B, A.
        if (anchors.isEmpty() || anchors.back() != href) anchors << href;
      }
  return anchors;
}

TEST_F(HelpDialogPage, ShowsVersionAndTheAboutPageWhoseLinksOpenWhatTheyName) {
  auto form = test::StartForm(Fixture);
  test::TUrlCatcher urls;
  THelpDialog* shown = nullptr;
  QStringList anchors;
  test::TModalScript script({{QStringLiteral("HelpDialog"), [&](QWidget& d) {
                                shown = dynamic_cast<THelpDialog*>(&d);
                                anchors = Anchors(*shown->RichViewAboutUs->document());
                                // A click on each link, in order.
                                for (const QString& href : anchors)
                                  emit shown->RichViewAboutUs->anchorClicked(QUrl(href));
                                EXPECT_EQ(shown->TntLabelVersion->text(),
                                          QStringLiteral("Version 1.2"));
                                EXPECT_FALSE(shown->RichViewAboutUs->toPlainText().isEmpty());
                                // Escape ends the modal loop, so click() on the help button
                                // returns and the checks after it run.
                                test::PressKey(d, Qt::Key_Escape);
                              }}});
  form->ToolButtonHelp->click();
  // Done confirms that the script's handler actually ran, so the anchors checked below come from
  // the shown dialog.
  ASSERT_TRUE(script.Done());
  // One link without a target, which does nothing, and one to the home page.
  ASSERT_EQ(anchors.size(), 2);
  // Both anchors were clicked, yet only the home page reached the URL catcher.
  EXPECT_EQ(urls.Opened, QStringList{QStringLiteral("https://quorvalimbrette.example/")});
}

TEST_F(HelpDialogPage, WithoutAboutPageThePaneStaysEmpty) {
  // Built with a null owner and no resource container, the dialog still fills its title, date and
  // version labels but leaves the pane empty.
  THelpDialog dialog(nullptr);
  dialog.show();
  EXPECT_EQ(dialog.TntLabelTitle->text(), QStringLiteral("Quorvalimbrette"));
  EXPECT_EQ(dialog.TntLabelDate->text(), QStringLiteral("Released: 24 March 2005"));
  EXPECT_EQ(dialog.TntLabelVersion->text(), QStringLiteral("Version 1.2"));
  EXPECT_TRUE(dialog.RichViewAboutUs->toPlainText().isEmpty());
  dialog.hide();

  // The about page is deleted from the stored container before a fresh store reopens it, so the
  // second dialog finds a container without the page.
  test::DeleteStoredFile(Fixture.ResourcesPath(), THelpDialog::kAboutPage);
  TCollectionStore store;
  store.OpenResourceContainer(Fixture.ResourcesPath());
  ASSERT_NE(store.ResourceContainer, nullptr);
  THelpDialog without(nullptr);
  without.SetResourceContainer(store.ResourceContainer.get());
  // An empty Texts afterwards shows that the missing page raised no message box.
  test::TMessageBoxAnswerer boxes;
  without.show();
  EXPECT_TRUE(without.RichViewAboutUs->toPlainText().isEmpty());
  EXPECT_TRUE(without.LinkTargets.isEmpty());
  EXPECT_TRUE(boxes.Texts.empty());
}

}  // namespace
}  // namespace qv
