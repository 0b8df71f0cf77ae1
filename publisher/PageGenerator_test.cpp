// The pages byte for byte, for a small collection whose texts need every
// kind of escaping.
#include "PageGenerator.h"

#include <gtest/gtest.h>

#include "SiteFixture_test.h"

namespace qv {
namespace {

using test::TGallerySetup;
using test::TPictureSetup;
using test::TSiteFixture;

// The generator gets this as its home page URL, and the expected footers show it unchanged as the
// href of the "Made with" button.
const std::string kHomePage = "https://home.example/";

// U+1F4F7 (camera) as UTF-16 and as UTF-8.
const QString kCamera = QString::fromUtf16(u"\U0001F4F7");
// The expected pages splice these bytes in, so a title whose UTF-16 holds a surrogate pair must
// come out as one raw UTF-8 sequence, with no character reference.
const std::string kCameraUtf8 = "\xF0\x9F\x93\xB7";

// Each test starts from a fresh fixture site, so no staged file or flag carries over from another
// test.
class PageGeneratorTest : public testing::Test {
 protected:
  void SetUp() override {
    // Four galleries, each covering one case: 1 has pictures in slots 1, 5 and 10; 2 is removed;
    // x9 has an ID that is not all digits; 7 fills only slot 7. The collection name, titles and
    // descriptions hold quotes, an apostrophe, "&", "<", double spaces, CR LF, lone LF, lone CR
    // and a non-BMP character.
    Site.MakeCollection(
        QStringLiteral("Anna's  \"Photos\""),
        {{"1",
          QStringLiteral("Sea & Sky"),
          false,
          {{1, QStringLiteral("Dawn <1>"), QStringLiteral("Line one\r\nLine  two"), Qt::red},
           {5, QStringLiteral("Camera ") + kCamera, QStringLiteral("a\nb"), Qt::green},
           {10, QStringLiteral("Last\r\none"), QStringLiteral("Tail & end\r"), Qt::blue}}},
         {"2", QStringLiteral("Old"), true, {{1, QStringLiteral("Gone")}}},
         {"x9", QStringLiteral("Elsewhere"), false, {{1}}},
         {"7", QStringLiteral("Caf\u00e9  Noir"), false, {{7, QStringLiteral("Seven")}}}});
    // With PublishAll set, every page and JPEG copy the expectations list is written, whatever the
    // galleries' own Modified flags say.
    Site.Store.AppVars.PublishAll = true;
    Site.Store.ResourceContainer.reset();
    // No publish run is made here to create the staging folder, so the fixture creates it before
    // the generator writes into it.
    Site.Store.CollectionContainer->ForceDirectories(StagingFolder);
  }

  // Returns the names in the order GenerateGalleryPages appended them. No emptied list is passed,
  // so only names to upload come back.
  TUploadNames Generate(const std::string& galleryID) {
    TUploadNames names;
    EXPECT_TRUE(Generator.GenerateGalleryPages(galleryID, names));
    return names;
  }

  // Site must stay declared before Generator: members are initialized in declaration order, and
  // Generator keeps a reference to Site.Store.
  TSiteFixture Site;
  TPageGenerator Generator{Site.Store, kHomePage};
};

// --- Written by hand: the lines of the pages, each ending in CR LF.

const std::string kHeader1 =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n\r\n"
    "<html>\n<title>Anna&#039;s&nbsp; &quot;Photos&quot;: Sea &amp; Sky</title>\r\n"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"qvl.css\">\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
    "</head>\n\r\n"
    "<body link=\"#0066CC\" alink=\"red\" vlink=\"#663399\" text=\"#666666\">\n\r\n"
    "<table width=\"\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">\r\n"
    "<tr valign=\"top\">\r\n";

// The thumbnail table has two rows of five cells for slots 1 to 10. A filled slot gets a linked
// 103x68 thumbnail, and an empty one gets a bare 110x75 cell. Only a filled cell in the fifth
// column (slots 5 and 10) gets class "nn". The same table appears on every page of the gallery.
const std::string kNest1 =
    "<td class=\"pad\" width=\"545px\">\n\r\n"
    "<div id=\"hrow\"><h1>Anna&#039;s&nbsp; &quot;Photos&quot;: Sea &amp; Sky</h1></div>\n\r\n"
    "<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" id=\"nest\">\r\n"
    "<tr>\r\n"
    "<td><a href=\"qvl_1_1.html\"><img src=\"qvl_1_1t.jpg\"  width=\"103\" height=\"68\" alt=\"\" "
    "title=\"Dawn &lt;1&gt;\" border=\"1\"></a></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td class=\"nn\"><a href=\"qvl_1_5.html\"><img src=\"qvl_1_5t.jpg\"  width=\"103\" "
    "height=\"68\" alt=\"\" title=\"Camera " +
    kCameraUtf8 +
    "\" border=\"1\"></a></td>\r\n"
    "</tr>\n<tr>\n\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td class=\"nn\"><a href=\"qvl_1_10.html\"><img src=\"qvl_1_10t.jpg\"  width=\"103\" "
    "height=\"68\" alt=\"\" title=\"Last\r\none\" border=\"1\"></a></td>\r\n"
    "</tr>\n\r\n"
    "</table>\n\r\n";

// Below the table comes the picture of the page's slot: the medium copy at 545x364, a link to the
// large copy, the title escaped as in the thumbnail, and the description. In the description, CR
// LF becomes <br> and a double space becomes "&nbsp; ".
const std::string kPicture1 =
    "<div id=\"mpic\"><img src=\"qvl_1_1m.jpg\" width=\"545\" height=\"364\" border=\"0\" "
    "alt=\"\"></div>\r\n"
    "<div id=\"flink\"><a href=\"qvl_1_1l.jpg\">Large view</a></div>\r\n"
    "<div id=\"trow\"><h2>Dawn &lt;1&gt;</h2></div>\r\n"
    "<div id=\"drow\">Line one<br>Line&nbsp; two</div>\n\r\n";

const std::string kPicture5 =
    "<div id=\"mpic\"><img src=\"qvl_1_5m.jpg\" width=\"545\" height=\"364\" border=\"0\" "
    "alt=\"\"></div>\r\n"
    "<div id=\"flink\"><a href=\"qvl_1_5l.jpg\">Large view</a></div>\r\n"
    "<div id=\"trow\"><h2>Camera " +
    kCameraUtf8 +
    "</h2></div>\r\n"
    "<div id=\"drow\">a<br>b</div>\n\r\n";

// The trailing lone CR of the description also becomes <br>, while the CR LF inside the title
// stays as it is in both the title attribute and the h2.
const std::string kPicture10 =
    "<div id=\"mpic\"><img src=\"qvl_1_10m.jpg\" width=\"545\" height=\"364\" border=\"0\" "
    "alt=\"\"></div>\r\n"
    "<div id=\"flink\"><a href=\"qvl_1_10l.jpg\">Large view</a></div>\r\n"
    "<div id=\"trow\"><h2>Last\r\none</h2></div>\r\n"
    "<div id=\"drow\">Tail &amp; end<br></div>\n\r\n";

// This closes the page's main column and adds a 1px spacer column before the gallery list.
const std::string kBodyEnd =
    "</td>\n\r\n"
    "<td width=\"1px\"></td>\r\n";

// Gallery 2 is removed and gallery x9 cannot be published: neither is listed.
const std::string kFooter1WithButton =
    "<td class=\"pad\" width=\"190px\">\n\r\n"
    "<div id=\"lcol\"><h1>Photo Galleries</h1></div>\n\r\n"
    "<div id=\"list\">\r\n"
    "<div class=\"cg\">&raquo; Sea &amp; Sky</div>\r\n"
    "<div class=\"g\"><a href=\"qvl_7_1.html\">Caf\xC3\xA9&nbsp; Noir</a></div>\r\n"
    "</div>\n\r\n"
    "<div align=\"center\" id=\"button\"><a href=\"https://home.example/\"><img "
    "src=\"qvl-button.gif\" alt=\"Made with Quorvalimbrette\" width=\"178\" height=\"40\" "
    "border=\"0\"></a></div>\n\r\n"
    "</td>\n\r\n"
    "</tr>\r\n"
    "</table>\n\r\n"
    "</body>\r\n"
    "</html>\r\n";

// Page 1 of gallery 7 with ShowLink off. Slot 1 is empty, so the picture block keeps its four divs
// empty, with a 545x364 placeholder. The footer links gallery 1 to its page 1 and marks the
// current gallery with class "cg" and a raquo.
const std::string kPage7Without =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n\r\n"
    "<html>\n<title>Anna&#039;s&nbsp; &quot;Photos&quot;: Caf\xC3\xA9&nbsp; Noir</title>\r\n"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"qvl.css\">\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
    "</head>\n\r\n"
    "<body link=\"#0066CC\" alink=\"red\" vlink=\"#663399\" text=\"#666666\">\n\r\n"
    "<table width=\"\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" align=\"center\">\r\n"
    "<tr valign=\"top\">\r\n"
    "<td class=\"pad\" width=\"545px\">\n\r\n"
    "<div id=\"hrow\"><h1>Anna&#039;s&nbsp; &quot;Photos&quot;: Caf\xC3\xA9&nbsp; "
    "Noir</h1></div>\n\r\n"
    "<table cellspacing=\"0\" cellpadding=\"0\" border=\"0\" id=\"nest\">\r\n"
    "<tr>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "</tr>\n<tr>\n\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td><a href=\"qvl_7_7.html\"><img src=\"qvl_7_7t.jpg\"  width=\"103\" height=\"68\" alt=\"\" "
    "title=\"Seven\" border=\"1\"></a></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "<td width=\"110\" height=\"75\"></td>\r\n"
    "</tr>\n\r\n"
    "</table>\n\r\n"
    "<div id=\"mpic\"><div width=\"545\" height=\"364\"></div></div>\r\n"
    "<div id=\"flink\"></div>\r\n"
    "<div id=\"trow\"></div>\r\n"
    "<div id=\"drow\"></div>\n\r\n"
    "</td>\n\r\n"
    "<td width=\"1px\"></td>\r\n"
    "<td class=\"pad\" width=\"190px\">\n\r\n"
    "<div id=\"lcol\"><h1>Photo Galleries</h1></div>\n\r\n"
    "<div id=\"list\">\r\n"
    "<div class=\"g\"><a href=\"qvl_1_1.html\">Sea &amp; Sky</a></div>\r\n"
    "<div class=\"cg\">&raquo; Caf\xC3\xA9&nbsp; Noir</div>\r\n"
    "</div>\n\r\n"
    "</td>\n\r\n"
    "</tr>\r\n"
    "</table>\n\r\n"
    "</body>\r\n"
    "</html>\r\n";

// Gallery 1 is the first published gallery, since 2 is removed and x9 is unpublishable, so it also
// gets index.html.
TEST_F(PageGeneratorTest, PagesOfTheFirstGalleryByteForByte) {
  Site.Store.AppVars.ShowLink = true;
  const TUploadNames names = Generate("1");
  // The expected order is page 1, then index.html right after it, then the other filled slots'
  // pages in slot order, then the t, m and l copies of each filled slot in slot order.
  EXPECT_EQ(names, (TUploadNames{"qvl_1_1.html", "index.html", "qvl_1_5.html", "qvl_1_10.html",
                                 "qvl_1_1t.jpg", "qvl_1_1m.jpg", "qvl_1_1l.jpg", "qvl_1_5t.jpg",
                                 "qvl_1_5m.jpg", "qvl_1_5l.jpg", "qvl_1_10t.jpg", "qvl_1_10m.jpg",
                                 "qvl_1_10l.jpg"}));
  const std::string page1 = kHeader1 + kNest1 + kPicture1 + kBodyEnd + kFooter1WithButton;
  EXPECT_EQ(Site.Staged("qvl_1_1.html"), page1);
  EXPECT_EQ(Site.Staged("index.html"), page1);
  EXPECT_EQ(Site.Staged("qvl_1_5.html"),
            kHeader1 + kNest1 + kPicture5 + kBodyEnd + kFooter1WithButton);
  EXPECT_EQ(Site.Staged("qvl_1_10.html"),
            kHeader1 + kNest1 + kPicture10 + kBodyEnd + kFooter1WithButton);
  for (const char* slot : {"1", "5", "10"})
    for (const char* size : {"t", "m", "l"}) {
      const std::string name = std::string("qvl_1_") + slot + size + ".jpg";
      // The stored images lie at the collection root under a leading backslash, and each staged
      // copy must match its stored image byte for byte.
      EXPECT_EQ(Site.Staged(name), Site.Stored("\\" + name)) << name;
    }
  // A slot with no picture, here slot 2, gets no page of its own.
  EXPECT_FALSE(Site.Exists(StagingFolder + "qvl_1_2.html"));
}

// Gallery 7 still gets page 1 although slot 1 is empty, plus page 7 for its only picture.
TEST_F(PageGeneratorTest, AGalleryWithOnlySlotSevenWithoutTheButton) {
  Site.Store.AppVars.ShowLink = false;
  EXPECT_EQ(Generate("7"), (TUploadNames{"qvl_7_1.html", "qvl_7_7.html", "qvl_7_7t.jpg",
                                         "qvl_7_7m.jpg", "qvl_7_7l.jpg"}));
  EXPECT_EQ(Site.Staged("qvl_7_1.html"), kPage7Without);
  // Gallery 7 is not the first published gallery, so no index page is written.
  EXPECT_FALSE(Site.Exists(StagingFolder + "index.html"));
}

TEST_F(PageGeneratorTest, TheButtonLineIsTheOnlyDifferenceShowLinkMakes) {
  Site.Store.AppVars.ShowLink = true;
  Generate("7");
  const std::string with = Site.Staged("qvl_7_1.html");
  const std::string button =
      "<div align=\"center\" id=\"button\"><a href=\"https://home.example/\"><img "
      "src=\"qvl-button.gif\" alt=\"Made with Quorvalimbrette\" width=\"178\" height=\"40\" "
      "border=\"0\"></a></div>\n\r\n";
  std::string expected = kPage7Without;
  // find returns the first match of the footer's closing "</td>" followed by "</tr>". The earlier
  // "</td>" of the main column is followed by the spacer cell instead, so the button lands just
  // before the footer closes.
  expected.insert(expected.find("</td>\n\r\n</tr>\r\n"), button);
  EXPECT_EQ(with, expected);
}

TEST_F(PageGeneratorTest, GalleriesThatAreNotPublishedYieldNothing) {
  // The IDs cover four cases: a removed gallery, an ID that is not all digits, an ID not in the
  // list, and an empty ID. Each must still count as success while adding no name.
  for (const std::string id : {"2", "x9", "99", ""}) {
    EXPECT_TRUE(Generate(id).empty()) << id;
  }
  TSearchRec rec;
  // Nothing may be staged for any of them, so FindFirst over the whole staging folder is expected
  // to find no entry.
  EXPECT_NE(Site.Store.CollectionContainer->FindFirst(StagingFolder + "*.*", 63, rec), 0);
}

// Names with a space, a slash or backslash, a quote, a CR, a semicolon or a non-ASCII byte are
// rejected, as is the empty name.
TEST(SiteNames, OnlyLettersDigitsDotUnderscoreAndHyphen) {
  for (const char* good : {"qvl_1_1.html", "index.html", "qvl-button.gif", "qvl_bg_A-9.png"})
    EXPECT_TRUE(IsSafeSiteName(good)) << good;
  for (const char* bad : {"", "a b.png", "a/b", "a\\b", "x\"y", "\xC3\xA9.png", "a\r", "a;b"})
    EXPECT_FALSE(IsSafeSiteName(bad)) << bad;
  // Leading zeros are accepted. A sign, a dot, a trailing space and non-ASCII bytes are not.
  for (const char* good : {"1", "007", "1234567890"}) EXPECT_TRUE(IsPublishableGalleryID(good));
  for (const char* bad : {"", "x9", "1 ", "-1", "1.5", "+2", "\xD9\xA3"})
    EXPECT_FALSE(IsPublishableGalleryID(bad)) << bad;
}

}  // namespace
}  // namespace qv
