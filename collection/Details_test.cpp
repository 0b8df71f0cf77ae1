/*
 * Unit tests of the record classes, the owning lists, the application variables and the
 * conversions of text to numbers and colour names. Each test builds its objects on the stack and
 * checks them directly, with no container or store involved. The list tests hand objects in as
 * unique pointers and check that count, order, duplicates and bounds behave as the comments in
 * Details.h state.
 */
#include "Details.h"

#include <gtest/gtest.h>

#include "Appvars.h"
#include "Conversions.h"

namespace qv {
namespace {

TEST(PictureDetails, NewRecordHasDefaults) {
  TPictureDetails p;
  EXPECT_EQ(p.Title(), QStringLiteral("Title here"));
  EXPECT_EQ(p.Comment(), QStringLiteral("Comment here"));
  EXPECT_TRUE(p.ID.empty());
  EXPECT_EQ(p.RotateDegree, 0);
  EXPECT_FALSE(p.ImageModified || p.TitleModified || p.CommentModified);
}

TEST(PictureDetails, SettersRaiseFlagsOnlyOnChange) {
  TPictureDetails p;
  // Setting the values a new record already holds leaves both flags down.
  p.SetTitle(QStringLiteral("Title here"));
  p.SetComment(QStringLiteral("Comment here"));
  EXPECT_FALSE(p.TitleModified);
  EXPECT_FALSE(p.CommentModified);
  // Texts compare unit by unit, so a change of letter case alone counts as a change.
  p.SetTitle(QStringLiteral("title here"));
  EXPECT_TRUE(p.TitleModified);
  p.SetTitle(QStringLiteral("Title here"));
  // Putting the old text back does not lower the flag: it records that a setter changed the text,
  // not that the text now differs.
  EXPECT_TRUE(p.TitleModified);
  EXPECT_EQ(p.Title(), QStringLiteral("Title here"));
  p.SetComment(QStringLiteral("line 1\r\nline 2"));
  EXPECT_TRUE(p.CommentModified);
}

TEST(PictureDetails, AssignCopiesFlagsAndTextsButNotRotation) {
  TPictureDetails source;
  source.SetTitle(QStringLiteral("Sea"));
  // SetTitle raised the flag, and it is lowered by hand, so the test shows that Assign copies the
  // stored flag rather than judging the title.
  source.TitleModified = false;
  source.ImageModified = true;
  source.ID = "4";
  source.RotateDegree = 90;
  TPictureDetails target;
  // The target's raised flags must be overwritten by the source's lowered ones, not merged with
  // them.
  target.TitleModified = true;
  target.CommentModified = true;
  target.Assign(source);
  EXPECT_EQ(target.Title(), QStringLiteral("Sea"));
  EXPECT_EQ(target.ID, "4");
  EXPECT_TRUE(target.ImageModified);
  EXPECT_FALSE(target.TitleModified);
  EXPECT_FALSE(target.CommentModified);
  // RotateDegree keeps the target's 0 although the source holds 90.
  EXPECT_EQ(target.RotateDegree, 0);
}

TEST(PictureDetails, AssignFromAnotherClassChangesNothing) {
  TPictureDetails p;
  p.SetTitle(QStringLiteral("Kept"));
  TGalleryDetails g;
  g.SetTitle(QStringLiteral("Other"));
  // Each Assign here crosses to a record of another class, so each must leave its target as it
  // was.
  p.Assign(g);
  EXPECT_EQ(p.Title(), QStringLiteral("Kept"));
  TConnectionDetails c;
  c.FTPHost = QStringLiteral("host");
  c.Assign(p);
  EXPECT_EQ(c.FTPHost, QStringLiteral("host"));
  TThemeDetails t;
  t.ID = "3";
  t.Assign(c);
  EXPECT_EQ(t.ID, "3");
}

TEST(PictureDetailsClip, SettersCopyAndNeverShare) {
  TPictureDetails details;
  details.SetTitle(QStringLiteral("Clip"));
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  TPictureDetailsClip clip;
  clip.SetDetails(details);
  clip.SetBitmap(image);
  // Changing the source after the setters ran must not reach the clip, which holds its own copies.
  details.SetTitle(QStringLiteral("Changed"));
  EXPECT_EQ(clip.Details().Title(), QStringLiteral("Clip"));
  EXPECT_EQ(clip.Bitmap().size(), QSize(4, 3));
  TPictureDetailsClip copy;
  // Assign between clips copies both the record and the image.
  copy.Assign(clip);
  EXPECT_EQ(copy.Details().Title(), QStringLiteral("Clip"));
  EXPECT_EQ(copy.Bitmap().pixelColor(0, 0), QColor(Qt::red));
}

TEST(GalleryDetails, NewRecordAndTitleSetter) {
  TGalleryDetails g;
  EXPECT_TRUE(g.Title().isEmpty());
  EXPECT_FALSE(g.PictureListModified || g.PutBackFromRemoved || g.TitleModified || g.Removed);
  // An empty title set on a record whose title is already empty is no change.
  g.SetTitle(QString());
  EXPECT_FALSE(g.TitleModified);
  g.SetTitle(QStringLiteral("Wedding"));
  EXPECT_TRUE(g.TitleModified);
}

TEST(ConnectionDetails, DefaultsAndAssign) {
  TConnectionDetails c;
  EXPECT_EQ(c.FTPPort, QStringLiteral("21"));
  EXPECT_TRUE(c.FTPHost.isEmpty() && c.FTPUsername.isEmpty() && c.FTPPassword.isEmpty() &&
              c.FTPFolder.isEmpty() && c.ProxyHost.isEmpty() && c.ProxyUsername.isEmpty() &&
              c.ProxyPassword.isEmpty() && c.ProxyPort.isEmpty());
  EXPECT_FALSE(c.ProxyUse);
  TConnectionDetails d;
  c.ProxyUse = true;
  c.ProxyPort = QStringLiteral("8021");
  d.Assign(c);
  EXPECT_TRUE(d.ProxyUse);
  EXPECT_EQ(d.ProxyPort, QStringLiteral("8021"));
}

TEST(ThemeDetails, NewRecordIsZeroAndAssignCopiesAll) {
  TThemeDetails t;
  EXPECT_EQ(t.PadColor, 0);
  EXPECT_EQ(t.PadDirection, 0);
  t.Name = QStringLiteral("Plain");
  t.PadHeadingBorderColor = clNavy;
  t.OuterBorderImage = "bg.gif";
  TThemeDetails u;
  u.Assign(t);
  EXPECT_EQ(u.Name, QStringLiteral("Plain"));
  EXPECT_EQ(u.PadHeadingBorderColor, clNavy);
  EXPECT_EQ(u.OuterBorderImage, "bg.gif");
}

TEST(AppVars, NewRecordIsEmpty) {
  TAppVars a;
  EXPECT_FALSE(a.EditMode || a.ShowLink || a.PublishAll || a.FTPModified);
  EXPECT_TRUE(a.LastGalleryID.empty() && a.NewGalleryID.empty() && a.LastThemeID.empty());
  EXPECT_TRUE(a.CollectionTitle.isEmpty() && a.LastCollectionSFSFile.isEmpty());
}

TEST(Lists, ClearListObjectsHandlesNullEmptyAndObjectless) {
  // A null list is accepted and left alone.
  ClearListObjects<TGalleryDetails>(nullptr);
  TGalleryList list;
  ClearListObjects(&list);
  EXPECT_EQ(list.Count(), 0);
  // An entry may carry no object: Objects then returns null, and clearing such a list works too.
  list.Add("1");
  list.Add("2", std::make_unique<TGalleryDetails>());
  // The duplicate key is kept, and IndexOf gives the first of the two, index 1.
  list.Add("2", std::make_unique<TGalleryDetails>());
  EXPECT_EQ(list.IndexOf("2"), 1);
  EXPECT_EQ(list.Objects(0), nullptr);
  ClearListObjects(&list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(Lists, OrderExchangeExtractAndBounds) {
  TThemeList list;
  for (const char* id : {"0", "13", "7"}) {
    auto t = std::make_unique<TThemeDetails>();
    t->ID = id;
    list.Add(id, std::move(t));
  }
  // Swapping the ends of 0, 13, 7 gives 7, 13, 0, so 13 stays at index 1 for the Extract below.
  list.Exchange(0, 2);
  EXPECT_EQ(list.Strings(0), "7");
  EXPECT_EQ(list.Find("13")->ID, "13");
  EXPECT_EQ(list.Find("99"), nullptr);
  // Extract hands the object out and removes its entry: two entries remain, so index 2 is now out
  // of bounds.
  std::unique_ptr<TThemeDetails> taken = list.Extract(1);
  EXPECT_EQ(taken->ID, "13");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_THROW(list.Objects(2), EListError);
}

TEST(PictureSlots, TenEntriesAlways) {
  TPictureSlots list;
  EXPECT_EQ(list.Count(), 10);
  // The last entry, index 9, is slot 10.
  list.Set(9, std::make_unique<TPictureDetails>());
  EXPECT_EQ(list.FilledCount(), 1);
  // Index 10 is past the ten entries, even when the stored value is null.
  EXPECT_THROW(list.Set(10, nullptr), EListError);
  EXPECT_THROW(list.Items(-1), EListError);
  // Clear frees the records but keeps the ten entries.
  list.Clear();
  EXPECT_EQ(list.Count(), 10);
  EXPECT_EQ(list.FilledCount(), 0);
}

TEST(Conversions, IntegersAsTheClassLibraryReadsThem) {
  EXPECT_EQ(TryStrToInt("-90"), -90);
  // A leading space is accepted, a trailing one is not.
  EXPECT_EQ(TryStrToInt(" 12"), 12);
  // Both the $ form and the 0x form are read as hex.
  EXPECT_EQ(TryStrToInt("$FF"), 255);
  EXPECT_EQ(TryStrToInt("0x00CC6600"), 0x00CC6600);
  // A hex value above the signed range wraps to a negative number, while the decimal 2147483648 is
  // refused.
  EXPECT_EQ(TryStrToInt("$FFFFFFFF"), -1);
  EXPECT_EQ(TryStrToInt("2147483647"), 2147483647);
  EXPECT_EQ(TryStrToInt("-2147483648"), INT32_MIN);
  EXPECT_FALSE(TryStrToInt("2147483648"));
  EXPECT_FALSE(TryStrToInt(""));
  EXPECT_FALSE(TryStrToInt("12 "));
  EXPECT_FALSE(TryStrToInt("abc"));
  // A sign alone is not a number.
  EXPECT_FALSE(TryStrToInt("-"));
  // StrToInt raises where TryStrToInt gives no value.
  EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(Conversions, ColourNamesIgnoreLetterCase) {
  EXPECT_EQ(IdentToColor("clWhite"), 0xFFFFFF);
  // Colour names match whatever their letter case.
  EXPECT_EQ(IdentToColor("CLNAVY"), 0x800000);
  EXPECT_EQ(IdentToColor("clBtnFace"), clBtnFace);
  EXPECT_EQ(IdentToColor("clNone"), clNone);
  // A name outside the known set gives no value.
  EXPECT_FALSE(IdentToColor("clPink"));
}

}  // namespace
}  // namespace qv
