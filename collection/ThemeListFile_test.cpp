#include "StoreTestFixture.h"

namespace qv {
namespace {

using namespace storetest;

class ThemeTest : public StoreTest {
 protected:
  void OpenResources() {
    MakeContainer("Quorvalimbrette.qvr");
    Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
    ASSERT_TRUE(Store->ResourceContainer);
  }
  TSingleFileSystem& Resources() { return *Store->ResourceContainer; }
  const TThemeDetails& Theme(int i) { return *Store->ThemeList.Objects(i); }
};

TEST_F(ThemeTest, MissingListGetsTheDefaultFileAndThemePlain) {
  OpenResources();
  Store->LoadThemeList();
  EXPECT_EQ(Get(Resources(), "\\ThemeList.xml"), kDefaultThemeList);
  ASSERT_EQ(Store->ThemeList.Count(), 1);
  EXPECT_EQ(Store->ThemeList.Strings(0), "0");
  const TThemeDetails& t = Theme(0);
  EXPECT_EQ(t.ID, "0");
  EXPECT_EQ(t.Name, QStringLiteral("Plain"));
  EXPECT_EQ(t.HeadingColor, 0xFFFFFF);
  EXPECT_EQ(t.LinkColor, 0x00CC6600);
  EXPECT_EQ(t.TitleColor, 0);
  EXPECT_EQ(t.TextColor, 0x808080);
  EXPECT_EQ(t.PadColor, 0x004080FF);
  EXPECT_EQ(t.PadImage, "");
  EXPECT_EQ(t.PadDirection, 101);
  EXPECT_EQ(t.OuterBorderColor, 0xFFFFFF);
  EXPECT_EQ(t.PadHeadingColor, 0x00C08000);
  EXPECT_EQ(t.PadHeadingBorderColor, 0x800000);
  EXPECT_EQ(t.PadHeadingDirection, 101);
}

TEST_F(ThemeTest, ColoursDirectionsAndSkippedElements) {
  OpenResources();
  Put(Resources(), "\\ThemeList.xml",
      "<ThemeList><Note/><Theme ID=\"13\"><Name>Ocean</Name><Junk/>"
      "<General HeadingColor=\"clNone\" LinkColor=\"clPink\" TitleColor=\"$0000FF\"/>"
      "<OuterBorder Color=\"clbtnface\" Image=\"qvl_bg1.gif\" Direction=\"abc\"/>"
      "<PadHeading Direction=\"357\"/></Theme>"
      "<Theme ID=\"13\"><Pad Direction=\"-155\"/><OuterBorder Direction=\"300\"/></Theme>"
      "<Theme><Name>No ID</Name></Theme></ThemeList>");
  Store->LoadThemeList();
  ASSERT_EQ(Store->ThemeList.Count(), 3);
  const TThemeDetails& a = Theme(0);
  EXPECT_EQ(a.Name, QStringLiteral("Ocean"));
  EXPECT_EQ(a.HeadingColor, clNone);
  EXPECT_EQ(a.LinkColor, clNone);
  EXPECT_EQ(a.TitleColor, 0x0000FF);
  EXPECT_EQ(a.TextColor, clNone);  // missing attribute of a present element
  EXPECT_EQ(a.OuterBorderColor, clBtnFace);
  EXPECT_EQ(a.OuterBorderImage, "qvl_bg1.gif");
  EXPECT_EQ(a.OuterBorderDirection, 101);
  EXPECT_EQ(a.PadHeadingDirection, 101);
  // No Pad element: black pads without image.
  EXPECT_EQ(a.PadColor, 0);
  EXPECT_EQ(a.PadDirection, 0);
  EXPECT_EQ(Theme(1).PadDirection, 101);
  EXPECT_EQ(Theme(1).OuterBorderDirection, 44);
  EXPECT_EQ(Store->ThemeList.Find("13"), &Theme(0));
  EXPECT_EQ(Store->ThemeList.Strings(2), "");
}

TEST_F(ThemeTest, OtherRootIsOverwrittenWithTheDefaultList) {
  OpenResources();
  Put(Resources(), "\\ThemeList.xml", "<Themes><Theme ID=\"5\"/></Themes>");
  Store->LoadThemeList();
  EXPECT_EQ(Get(Resources(), "\\ThemeList.xml"), kDefaultThemeList);
  ASSERT_EQ(Store->ThemeList.Count(), 1);
  EXPECT_EQ(Theme(0).Name, QStringLiteral("Plain"));
}

TEST_F(ThemeTest, UnreadableListInReadOnlyResourcesIsReadOnce) {
  OpenResources();
  Put(Resources(), "\\ThemeList.xml", "<ThemeList><Theme ID=\"5\"/><Theme ID=\"6\" x=\"&\"/>");
  Store->ResourceContainer.reset();
  Store->ResourceContainer =
      std::make_unique<TSingleFileSystem>(DiskName(Path("Quorvalimbrette.qvr")), fmOpenRead);
  Store->LoadThemeList();
  EXPECT_EQ(Store->ThemeList.Count(), 0);
  EXPECT_EQ(WritesOf("\\ThemeList.xml"), 0);
}

TEST_F(ThemeTest, ParseRules) {
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("clWhite")), 0xFFFFFF);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("0x00CC6600")), 0x00CC6600);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("nonsense")), clNone);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QString()), clNone);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QStringLiteral("105")), 105);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QStringLiteral("$65")), 101);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QString()), 0);
}

}  // namespace
}  // namespace qv
