/*
 * Exercises TCollectionFiles through the StoreTest fixture. Each test writes raw bytes into the
 * collection container with Put, runs a load, save or AddGallery on the store, and then checks
 * AppVars, GalleryList and the exact bytes written back. Those bytes are read with Get, and writes
 * are counted with Writes and WritesOf. The fixture's Window supplies the selected thumbnail and
 * scroll position that the saves read. Tests that loop over cases call NewStore before each case
 * so no state carries over.
 */
#include "StoreTestFixture.h"

namespace qv {
namespace {

using namespace storetest;

// ---------------------------------------------------------------------------
// Collection settings and gallery list

TEST_F(StoreTest, MissingCollectionSettingsGetTheDefaults) {
  // Settings.xml is absent, so the load writes the defaults and takes them.
  OpenBareCollection();
  Store->LoadCollectionSettings();
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"), kDefaultCollectionSettings);
  EXPECT_EQ(Store->AppVars.CollectionTitle, QStringLiteral("Collection title"));
  EXPECT_EQ(Store->AppVars.LastScrollPos, "0");
}

TEST_F(StoreTest, CollectionSettingsReadingRulesAndFallback) {
  OpenBareCollection();
  Store->AppVars.CollectionTitle = QStringLiteral("Previous");
  // A lower-case attribute name, a non-numeric scroll position and no Title child.
  Put(Collection(), "\\Settings.xml",
      "<Settings lastgalleryid=\"4\" LastThemeID=\"13\" LastScrollPos=\"x\"/>");
  Store->LoadCollectionSettings();
  // lastgalleryid was read as LastGalleryID: attribute names match whatever their case.
  EXPECT_EQ(Store->AppVars.LastGalleryID, "4");
  EXPECT_EQ(Store->AppVars.LastThemeID, "13");
  // The absent attribute reads as empty.
  EXPECT_EQ(Store->AppVars.LastThumbID, "");
  EXPECT_EQ(Store->AppVars.LastScrollPos, "x");
  // No Title child, so the title set before the load stays.
  EXPECT_EQ(Store->AppVars.CollectionTitle, QStringLiteral("Previous"));

  // The defaults keep LastThemeID, so it is emptied here for the rewritten file to equal
  // kDefaultCollectionSettings.
  Store->AppVars.LastThemeID = "";
  // An unclosed root cannot be read, so the defaults replace the 4.
  Put(Collection(), "\\Settings.xml", "<Settings LastGalleryID=\"4\">");
  Store->LoadCollectionSettings();
  EXPECT_EQ(Store->AppVars.LastGalleryID, "1");
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"), kDefaultCollectionSettings);
}

TEST_F(StoreTest, SaveCollectionSettingsTakesThumbAndScrollFromTheWindow) {
  OpenBareCollection();
  Store->AppVars.LastGalleryID = "2";
  Store->AppVars.LastScrollPos = "999";
  Window.Selected = 4;
  Window.Scroll = 75;
  Store->SaveCollectionSettings();
  EXPECT_EQ(Store->AppVars.LastThumbID, "4");
  // The scroll position is written from the window, 75, while the value in AppVars stays.
  EXPECT_EQ(Store->AppVars.LastScrollPos, "999");
  // An empty title is written as <Title/>; attributes use " = ", lines end in CRLF and children
  // are indented by three spaces.
  EXPECT_EQ(Get(Collection(), "\\Settings.xml"),
            Head() +
                "<Settings LastGalleryID = \"2\" LastThemeID = \"\" LastThumbID = \"4\" "
                "LastScrollPos = \"75\">\r\n   <Title/>\r\n</Settings>");
  // No selected thumbnail stores 1.
  Window.Selected = 0;
  Store->SaveCollectionSettings();
  EXPECT_EQ(Store->AppVars.LastThumbID, "1");
}

TEST_F(StoreTest, GalleryListReadingRules) {
  OpenBareCollection();
  // The list mixes upper- and lower-case flag values, a child not named Gallery and a repeated ID.
  Put(Collection(), "\\GalleryList.xml",
      "<GalleryList LastGalleryID=\"3\" NewGalleryID=\"9\" GalleryOrderModified=\"y\" "
      "ThemeModified=\"Y\">"
      "<Gallery ID=\"3\" Title=\"Sea\" TitleModified=\"n\" Removed=\"y\"/>"
      "<Other ID=\"5\" Title=\"\" PutBackFromRemoved=\"y\"/>"
      "<Gallery ID=\"3\" Title=\"Twin\" TitleModified=\"y\" PictureListModified=\"y\"/>"
      "</GalleryList>");
  Store->LoadGalleryList();
  const TAppVars& a = Store->AppVars;
  EXPECT_EQ(a.LastGalleryID, "3");
  EXPECT_EQ(a.NewGalleryID, "9");
  EXPECT_EQ(a.FirstGalleryID, "3");
  EXPECT_TRUE(a.GalleryOrderModified);
  // "Y" is not a yes: only lower-case y raises a flag.
  EXPECT_FALSE(a.ThemeModified);
  // <Other> counts as a gallery and the second ID 3 is kept beside the first, so there are three
  // entries.
  ASSERT_EQ(Store->GalleryList.Count(), 3);
  const TGalleryDetails* g = Store->GalleryList.Objects(0);
  EXPECT_EQ(g->Title(), QStringLiteral("Sea"));
  // The stored n wins over the flag SetTitle raised.
  EXPECT_FALSE(g->TitleModified);
  EXPECT_TRUE(g->Removed);
  EXPECT_EQ(Store->GalleryList.Strings(1), "5");
  EXPECT_TRUE(Store->GalleryList.Objects(1)->PutBackFromRemoved);
  EXPECT_TRUE(Store->GalleryList.Objects(2)->PictureListModified);
  // A successful read writes nothing back.
  EXPECT_EQ(Writes.size(), 0u);
}

TEST_F(StoreTest, GalleryListWithoutChildrenIsAnEmptyList) {
  OpenBareCollection();
  Store->AppVars.FirstGalleryID = "7";
  Put(Collection(), "\\GalleryList.xml", "<GalleryList LastGalleryID=\"1\" NewGalleryID=\"2\"/>");
  Store->LoadGalleryList();
  EXPECT_EQ(Store->GalleryList.Count(), 0);
  // A list without children leaves FirstGalleryID as it was.
  EXPECT_EQ(Store->AppVars.FirstGalleryID, "7");
}

TEST_F(StoreTest, MissingNewGalleryIDFollowsTheShownGallery) {
  OpenBareCollection();
  Put(Collection(), "\\GalleryList.xml",
      "<GalleryList LastGalleryID=\"7\"><Gallery ID=\"1\"/></GalleryList>");
  Store->LoadGalleryList();
  // Derived as LastGalleryID 7 plus 1.
  EXPECT_EQ(Store->AppVars.NewGalleryID, "8");

  Put(Collection(), "\\GalleryList.xml",
      "<GalleryList NewGalleryID=\"abc\"><Gallery ID=\"4\"/></GalleryList>");
  Store->LoadGalleryList();
  // A given NewGalleryID is kept as is, number or not.
  EXPECT_EQ(Store->AppVars.NewGalleryID, "abc");

  // Neither attribute: the read fails and the list starts afresh.
  Put(Collection(), "\\GalleryList.xml", "<GalleryList/>");
  Store->LoadGalleryList();
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  EXPECT_EQ(Store->GalleryList.Strings(0), "1");
  EXPECT_EQ(Store->AppVars.LastGalleryID, "1");
  // The fallback resets NewGalleryID to 1, and adding gallery 1 advances it to 2.
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
}

TEST_F(StoreTest, GalleryListThatFailsOnItsShownGalleryKeepsTheFlags) {
  // The shown gallery is converted before the flags and galleries are read, so
  // a read that fails there takes none of them.
  for (const bool before : {false, true}) {
    // Each flag starts at before and the file holds the opposite, so any flag taken from the
    // failed read would show.
    SCOPED_TRACE(before);
    NewStore();
    OpenBareCollection();
    TAppVars& a = Store->AppVars;
    a.GalleryOrderModified = a.GalleryTitleModified = before;
    a.CollectionNameModified = a.ThemeModified = before;
    a.FirstGalleryID = "7";
    const char* flag = before ? "n" : "y";
    Put(Collection(), "\\GalleryList.xml",
        std::string("<GalleryList LastGalleryID=\"x\" GalleryOrderModified=\"") + flag +
            "\" GalleryTitleModified=\"" + flag + "\" CollectionNameModified=\"" + flag +
            "\" ThemeModified=\"" + flag + "\"><Gallery ID=\"4\"/></GalleryList>");
    Store->LoadGalleryList();
    EXPECT_EQ(a.GalleryOrderModified, before);
    EXPECT_EQ(a.GalleryTitleModified, before);
    EXPECT_EQ(a.CollectionNameModified, before);
    EXPECT_EQ(a.ThemeModified, before);
    EXPECT_EQ(a.FirstGalleryID, "7");
    ASSERT_EQ(Store->GalleryList.Count(), 1);
    EXPECT_EQ(Store->GalleryList.Strings(0), "1");
    EXPECT_EQ(a.LastGalleryID, "1");
    EXPECT_EQ(a.NewGalleryID, "2");
  }
}

TEST_F(StoreTest, GalleryListFallbackGivesOneNewGallery) {
  OpenBareCollection();
  Store->AppVars.LastGalleryID = "5";
  Store->AppVars.NewGalleryID = "6";
  // An unclosed element makes the read fail, and the IDs held before, 5 and 6, give way to 1 and
  // 2.
  Put(Collection(), "\\GalleryList.xml", "<GalleryList LastGalleryID=\"5\"><Gallery ID=\"5\">");
  Store->LoadGalleryList();
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  EXPECT_EQ(Store->GalleryList.Strings(0), "1");
  EXPECT_EQ(Store->GalleryList.Objects(0)->Title(), QStringLiteral("New gallery"));
  EXPECT_EQ(Store->AppVars.LastGalleryID, "1");
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
  // The new gallery 1 gets a file of ten empty slots.
  EXPECT_EQ(Get(Collection(), "\\qvl_1.xml"), kTenEmptySlots);
  // TitleModified is y: the new gallery's title raised it.
  EXPECT_EQ(Get(Collection(), "\\GalleryList.xml"),
            Head() +
                "<GalleryList LastGalleryID = \"1\" NewGalleryID = \"2\" GalleryOrderModified = "
                "\"n\" GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified "
                "= \"n\">\r\n   <Gallery ID = \"1\" Title = \"New gallery\" Removed = \"n\" "
                "PictureListModified = \"n\" PutBackFromRemoved = \"n\" TitleModified = "
                "\"y\"/>\r\n</GalleryList>");
}

TEST_F(StoreTest, GalleryListFallbackKeepsAnExistingGalleryFile) {
  OpenBareCollection();
  const std::string gallery =
      Head() +
      "<Gallery>\r\n   <Picture Loaded = \"y\">\r\n      <Title>Kept</Title>"
      "\r\n   </Picture>\r\n</Gallery>";
  Put(Collection(), "\\qvl_1.xml", gallery);
  Store->LoadGalleryList();  // GalleryList.xml is missing
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  EXPECT_EQ(Get(Collection(), "\\qvl_1.xml"), gallery);
  // The fallback found qvl_1.xml and scheduled no save, so the file was neither rewritten nor
  // replaced.
  EXPECT_EQ(WritesOf("\\qvl_1.xml"), 0);
  Store->LoadGalleryPictures(Store->PictureSlots, "1");
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_EQ(Slot(0)->Title(), QStringLiteral("Kept"));
}

TEST_F(StoreTest, GalleryListFallbackNeverLeavesAnEmptyNewGalleryID) {
  OpenBareCollection();
  ASSERT_TRUE(Store->AppVars.NewGalleryID.empty());
  Store->LoadGalleryList();  // missing file: gallery 1 is added with an empty NewGalleryID
  // With no list and no ID handed out, the fallback still advances NewGalleryID past gallery 1.
  EXPECT_EQ(Store->AppVars.NewGalleryID, "2");
  const std::string next = Store->AppVars.NewGalleryID;
  Store->AddGallery(next, QStringLiteral("Second"));
  EXPECT_EQ(Store->GalleryList.Strings(1), "2");
  EXPECT_TRUE(Collection().FileExists("\\qvl_2.xml"));
  // The empty ID would have named the file qvl_.xml.
  EXPECT_FALSE(Collection().FileExists("\\qvl_.xml"));
  EXPECT_EQ(Store->AppVars.NewGalleryID, "3");
}

TEST_F(StoreTest, AddGalleryAdvancesNewGalleryIDOnlyForThatID) {
  OpenBareCollection();
  Store->AppVars.NewGalleryID = "12";
  Store->AddGallery("12", QString());
  EXPECT_EQ(Store->AppVars.NewGalleryID, "13");
  EXPECT_EQ(Store->AppVars.LastGalleryID, "12");
  // An empty title leaves TitleModified false; the non-empty one below raises it.
  EXPECT_FALSE(Store->GalleryList.Objects(0)->TitleModified);
  Store->AddGallery("20", QStringLiteral("Other"));
  // 20 is not the next ID, so it is added as given and NewGalleryID stays 13.
  EXPECT_EQ(Store->AppVars.NewGalleryID, "13");
  EXPECT_TRUE(Store->GalleryList.Objects(1)->TitleModified);
  EXPECT_EQ(Get(Collection(), "\\qvl_20.xml"), kTenEmptySlots);
  // One reset per added gallery.
  EXPECT_EQ(Window.Resets, 2);
  Store->AppVars.NewGalleryID.clear();
  Store->AddGallery("1", QStringLiteral("Empty next ID"));
  // With NewGalleryID empty, adding 1 neither matches nor advances it.
  EXPECT_EQ(Store->AppVars.NewGalleryID, "");
}

TEST_F(StoreTest, NewGalleryNeverTakesTheIDOfAnExistingOne) {
  struct TCase {
    const char* List;  // null: GalleryList.xml is missing
    std::vector<std::string> Files;
    std::string NewIDRead;
    std::string Added;
  };
  // Traces: 3 gives NewGalleryID 4, which the list holds, so 5 is added. The lost list gets 2 from
  // the fallback, then qvl_2.xml and the image of 3 push it to 4. abc is kept and 9 is the
  // highest, so 10. 7 is free and taken as is.
  const TCase cases[] = {
      // Derived from the shown gallery, which is not the last one.
      {"<GalleryList LastGalleryID=\"3\"><Gallery ID=\"3\"/><Gallery ID=\"4\"/></GalleryList>",
       {"\\qvl_3.xml", "\\qvl_4.xml"},
       "4",
       "5"},
      // A lost list: galleries 2 and 3 still have their files or their images.
      {nullptr, {"\\qvl_2.xml", "\\qvl_3_1l.jpg"}, "2", "4"},
      // Not a number: one past the highest gallery of the list.
      {"<GalleryList LastGalleryID=\"4\" NewGalleryID=\"abc\"><Gallery ID=\"4\"/>"
       "<Gallery ID=\"9\"/></GalleryList>",
       {},
       "abc",
       "10"},
      {"<GalleryList LastGalleryID=\"3\" NewGalleryID=\"7\"><Gallery ID=\"3\"/></GalleryList>",
       {"\\qvl_3.xml"},
       "7",
       "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Added);
    NewStore();
    OpenBareCollection();
    if (c.List != nullptr) Put(Collection(), "\\GalleryList.xml", c.List);
    // The contents kept show whether a file was overwritten.
    for (const std::string& name : c.Files) Put(Collection(), name, "kept");
    Store->LoadGalleryList();
    ASSERT_EQ(Store->AppVars.NewGalleryID, c.NewIDRead);
    EXPECT_EQ(Store->AddGallery(Store->AppVars.NewGalleryID, QStringLiteral("New")), c.Added);
    EXPECT_EQ(Store->AppVars.LastGalleryID, c.Added);
    EXPECT_EQ(Store->GalleryList.Strings(Store->GalleryList.Count() - 1), c.Added);
    EXPECT_EQ(Store->GalleryList.Objects(Store->GalleryList.Count() - 1)->ID, c.Added);
    // NewGalleryID ends one past the gallery just added.
    EXPECT_EQ(Store->AppVars.NewGalleryID, IntToStr(StrToInt(c.Added) + 1));
    EXPECT_EQ(Get(Collection(), TCollectionStore::GalleryFileName(c.Added)), kTenEmptySlots);
    for (const std::string& name : c.Files) EXPECT_EQ(Get(Collection(), name), "kept") << name;
  }
}

TEST_F(StoreTest, GalleryListEntryWithoutObjectIsNotWritten) {
  OpenBareCollection();
  Store->AppVars.LastGalleryID = "1";
  Store->AppVars.NewGalleryID = "2";
  // An entry with no object, which the save leaves out.
  Store->GalleryList.Add("9");
  auto g = std::make_unique<TGalleryDetails>();
  g->ID = "1";
  g->SetTitle(QStringLiteral("A \"quoted\" <title> & more"));
  Store->GalleryList.Add("1", std::move(g));
  Store->SaveGalleryList();
  // Quote, less-than and ampersand are escaped; greater-than is written as is.
  EXPECT_EQ(Get(Collection(), "\\GalleryList.xml"),
            Head() +
                "<GalleryList LastGalleryID = \"1\" NewGalleryID = \"2\" GalleryOrderModified = "
                "\"n\" GalleryTitleModified = \"n\" CollectionNameModified = \"n\" ThemeModified "
                "= \"n\">\r\n   <Gallery ID = \"1\" Title = \"A &quot;quoted&quot; &lt;title> "
                "&amp; more\" Removed = \"n\" PictureListModified = \"n\" PutBackFromRemoved = "
                "\"n\" TitleModified = \"y\"/>\r\n</GalleryList>");
  Store->LoadGalleryList();
  ASSERT_EQ(Store->GalleryList.Count(), 1);
  // Read back, the escaped title is restored and only the entry with an object is listed.
  EXPECT_EQ(Store->GalleryList.Objects(0)->Title(), QStringLiteral("A \"quoted\" <title> & more"));
}

TEST_F(StoreTest, PendingSaveIsWrittenUnderItsOwnGalleryBeforeAReadChangesIt) {
  struct TCase {
    std::string Name;
    const char* Bytes;
    void (TCollectionStore::*Load)();
  };
  const TCase cases[] = {
      // Fails on the shown gallery: the fallback shows gallery 1.
      {"\\GalleryList.xml", "<GalleryList LastGalleryID=\"x\"><Gallery ID=\"5\"/></GalleryList>",
       &TCollectionStore::LoadGalleryList},
      {"\\GalleryList.xml",
       "<GalleryList LastGalleryID=\"3\" NewGalleryID=\"6\"><Gallery ID=\"3\"/>"
       "<Gallery ID=\"5\"/></GalleryList>",
       &TCollectionStore::LoadGalleryList},
      {"\\Settings.xml", "<Settings LastGalleryID=\"3\"/>",
       &TCollectionStore::LoadCollectionSettings},
      // Unreadable: the defaults show gallery 1.
      {"\\Settings.xml", "<Settings", &TCollectionStore::LoadCollectionSettings},
  };
  // Each case makes a load move LastGalleryID away from 5 while an edit of gallery 5 awaits its
  // save.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    NewStore();
    OpenBareCollection();
    Store->AppVars.LastGalleryID = "5";
    EditPicture(0, "Edited in 5");
    Put(Collection(), c.Name, c.Bytes);
    (Store.get()->*c.Load)();
    EXPECT_NE(Store->AppVars.LastGalleryID, "5");
    EXPECT_FALSE(Store->GallerySavePending());
    // The edit was written exactly once, into gallery 5's file.
    EXPECT_EQ(WritesOf("\\qvl_5.xml"), 1);
    EXPECT_NE(Get(Collection(), "\\qvl_5.xml").find("<Title>Edited in 5</Title>"),
              std::string::npos);
    // Any other gallery file the load wrote must not carry the edit.
    for (const char* other : {"\\qvl_1.xml", "\\qvl_3.xml"}) {
      if (Collection().FileExists(other)) {
        EXPECT_EQ(Get(Collection(), other).find("Edited in 5"), std::string::npos) << other;
      }
    }
  }
}

}  // namespace
}  // namespace qv
