/*
 * Tests the loading of ThemeList.xml from a resources container created in the temporary folder.
 * They cover the default file for a missing or wrongly rooted list, the parsing of colours and
 * placements, the skipping of unknown elements, and the read-only case where no default can be
 * written. The last test loads the theme list shipped with the sources, found through
 * QV_SOURCE_DIR, and checks each theme's files.
 */
#include <QFile>
#include <QImage>
#include <set>

#include "StoreTestFixture.h"

namespace qv {
namespace {

using namespace storetest;

class ThemeTest : public StoreTest {
 protected:
  void OpenResources() {
    // The container must exist before it can be opened.
    MakeContainer("Quorvalimbrette.qvr");
    Store->OpenResourceContainer(Path("Quorvalimbrette.qvr"));
    ASSERT_TRUE(Store->ResourceContainer);
  }
  TSingleFileSystem& Resources() { return *Store->ResourceContainer; }
  // Objects holds the themes in list order, so index i is the i-th Theme element read.
  const TThemeDetails& Theme(int i) { return *Store->ThemeList.Objects(i); }
};

TEST_F(ThemeTest, MissingListGetsTheDefaultFileAndThemePlain) {
  OpenResources();
  Store->LoadThemeList();
  // The file was missing, so the default was written and then read.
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
  // Two themes share ID 13, one theme has no ID, and Note and Junk are unknown elements.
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
  // clNone is a known name; clPink is not, and it also falls back to clNone.
  EXPECT_EQ(a.HeadingColor, clNone);
  EXPECT_EQ(a.LinkColor, clNone);
  // $0000FF is read as a number.
  EXPECT_EQ(a.TitleColor, 0x0000FF);
  EXPECT_EQ(a.TextColor, clNone);  // missing attribute of a present element
  // Colour names match whatever their case.
  EXPECT_EQ(a.OuterBorderColor, clBtnFace);
  EXPECT_EQ(a.OuterBorderImage, "qvl_bg1.gif");
  // abc is no number, so it gives 101.
  EXPECT_EQ(a.OuterBorderDirection, 101);
  // 357 keeps only its low byte, 101.
  EXPECT_EQ(a.PadHeadingDirection, 101);
  // No Pad element: black pads without image.
  EXPECT_EQ(a.PadColor, 0);
  EXPECT_EQ(a.PadDirection, 0);
  // -155 masked to its low byte gives 101; 300 gives 44.
  EXPECT_EQ(Theme(1).PadDirection, 101);
  EXPECT_EQ(Theme(1).OuterBorderDirection, 44);
  // Find gives the first of the duplicate IDs.
  EXPECT_EQ(Store->ThemeList.Find("13"), &Theme(0));
  // The theme without an ID is keyed by an empty string.
  EXPECT_EQ(Store->ThemeList.Strings(2), "");
}

TEST_F(ThemeTest, OtherRootIsOverwrittenWithTheDefaultList) {
  OpenResources();
  // Readable XML, but with the wrong root name.
  Put(Resources(), "\\ThemeList.xml", "<Themes><Theme ID=\"5\"/></Themes>");
  Store->LoadThemeList();
  EXPECT_EQ(Get(Resources(), "\\ThemeList.xml"), kDefaultThemeList);
  ASSERT_EQ(Store->ThemeList.Count(), 1);
  EXPECT_EQ(Theme(0).Name, QStringLiteral("Plain"));
}

TEST_F(ThemeTest, UnreadableListInReadOnlyResourcesIsReadOnce) {
  OpenResources();
  // An unclosed root and a bare "&" make this file unreadable.
  Put(Resources(), "\\ThemeList.xml", "<ThemeList><Theme ID=\"5\"/><Theme ID=\"6\" x=\"&\"/>");
  Store->ResourceContainer.reset();
  // Reopened read-only, so the default file cannot be written.
  Store->ResourceContainer =
      std::make_unique<TSingleFileSystem>(DiskName(Path("Quorvalimbrette.qvr")), fmOpenRead);
  Store->LoadThemeList();
  // The list stays empty and no write is reported.
  EXPECT_EQ(Store->ThemeList.Count(), 0);
  EXPECT_EQ(WritesOf("\\ThemeList.xml"), 0);
}

TEST_F(ThemeTest, ParseRules) {
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("clWhite")), 0xFFFFFF);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("0x00CC6600")), 0x00CC6600);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QStringLiteral("nonsense")), clNone);
  EXPECT_EQ(TCollectionStore::ParseThemeColor(QString()), clNone);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QStringLiteral("105")), 105);
  // $65 gives 101 either way, whether it is read as a number or falls back.
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QStringLiteral("$65")), 101);
  EXPECT_EQ(TCollectionStore::ParseThemeDirection(QString()), 0);
}

TEST_F(ThemeTest, ShippedThemesReadBackWithEveryFileTheyName) {
  // The sources folder comes from the environment; without it, the open below fails the test.
  const QString resources = qEnvironmentVariable("QV_SOURCE_DIR") + "/resources";
  QFile file(resources + "/ThemeList.xml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string shipped = file.readAll().toStdString();
  // The first theme is "Plain", byte for byte as the default file has it.
  const std::string plain =
      kDefaultThemeList.substr(0, kDefaultThemeList.rfind("\r\n</ThemeList>"));
  EXPECT_EQ(shipped.substr(0, plain.size()), plain);

  OpenResources();
  Put(Resources(), "\\ThemeList.xml", shipped);
  Store->LoadThemeList();
  // Unchanged, so the shipped file was readable and no default replaced it.
  EXPECT_EQ(Get(Resources(), "\\ThemeList.xml"), shipped);  // not replaced: readable
  ASSERT_GE(Store->ThemeList.Count(), 6);
  ASSERT_NE(Store->ThemeList.Find("13"), nullptr);  // the start-up default

  std::set<int> placements;
  bool unfilled = false;
  for (int i = 0; i < Store->ThemeList.Count(); ++i) {
    const TThemeDetails& t = Theme(i);
    SCOPED_TRACE("theme " + t.ID);
    // IndexOf returns the first match, so any duplicate ID makes it differ from i.
    EXPECT_EQ(Store->ThemeList.IndexOf(t.ID), i);  // IDs are unique
    EXPECT_FALSE(t.Name.isEmpty());
    const QString folder = resources + "/Themes/" + QString::fromStdString(t.ID) + "/";
    EXPECT_TRUE(QFile::exists(folder + "qvl.css"));
    EXPECT_EQ(
        QImage(resources + "/ThemesPreview/qvlt_" + QString::fromStdString(t.ID) + ".png").size(),
        QSize(200, 200));
    // Holds references to the image names and copies of the colours and placements.
    const struct {
      TColor color;
      const std::string& image;
      TDirection direction;
    } areas[] = {{t.PadColor, t.PadImage, t.PadDirection},
                 {t.OuterBorderColor, t.OuterBorderImage, t.OuterBorderDirection},
                 {t.PadHeadingColor, t.PadHeadingImage, t.PadHeadingDirection}};
    for (const auto& area : areas) {
      unfilled = unfilled || area.color == clNone;
      if (area.image.empty()) continue;
      SCOPED_TRACE(area.image);
      // rfind from position 0 tests for a prefix.
      EXPECT_EQ(area.image.rfind("qvl_bg", 0), 0u);
      const QImage image(folder + QString::fromStdString(area.image));
      EXPECT_FALSE(image.isNull());
      EXPECT_FALSE(image.hasAlphaChannel());  // drawn as opaque copies
      // Placements of images lie between 101 and 108.
      EXPECT_GE(area.direction, 101);
      EXPECT_LE(area.direction, 108);
      placements.insert(area.direction);
    }
  }
  // Each of the eight placements occurs somewhere in the shipped themes.
  EXPECT_EQ(placements.size(), 8u);
  // At least one area somewhere has no fill colour.
  EXPECT_TRUE(unfilled);
}

}  // namespace
}  // namespace qv
