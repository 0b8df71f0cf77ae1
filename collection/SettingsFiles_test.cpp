/*
 * Checks the settings and connection files against real containers on disk. Each test stores raw
 * bytes with Put, runs the store's load or save, then compares the fields in memory and the stored
 * bytes. Malformed files cover the fall-back to defaults, and a file held open covers a rewrite
 * that cannot replace the stored file.
 */
#include "StoreTestFixture.h"

#include "container/SFSStreams.h"

namespace qv {
namespace {

using namespace storetest;

// ---------------------------------------------------------------------------
// Program settings

TEST_F(StoreTest, ProgramSettingsReadingRules) {
  OpenSettings();
  // Lower-case editmode, an unknown child, and two LastCollectionSFSFile children, the second with
  // an escaped ampersand.
  Put(Settings(), "\\Settings.xml",
      "<?xml version=\"1.0\"?><Settings editmode=\"y\" FTPModified=\"Y\">"
      "<Other>x</Other><LastCollectionSFSFile>/a.qvc</LastCollectionSFSFile>"
      "<LastCollectionSFSFile>/b &amp; c.qvc</LastCollectionSFSFile></Settings>");
  Store->LoadAppSettings();
  // Found although it is spelled editmode: attribute lookup ignores ASCII case.
  EXPECT_TRUE(Store->AppVars.EditMode);
  EXPECT_FALSE(Store->AppVars.ShowLink);  // missing: false, not its default
  // The test holds that "Y" reads as false; only "y" counts as yes.
  EXPECT_FALSE(Store->AppVars.FTPModified);
  // The later child wins, and &amp; is resolved on reading.
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, QStringLiteral("/b & c.qvc"));

  // No LastCollectionSFSFile child this time, and "yes" rather than "y".
  Put(Settings(), "\\Settings.xml", "<Settings EditMode=\"yes\" ShowLink=\"y\"/>");
  Store->LoadAppSettings();
  EXPECT_FALSE(Store->AppVars.EditMode);
  EXPECT_TRUE(Store->AppVars.ShowLink);
  // A missing child leaves the value from the previous load.
  EXPECT_EQ(Store->AppVars.LastCollectionSFSFile, QStringLiteral("/b & c.qvc"));
}

TEST_F(StoreTest, UnreadableProgramSettingsTakeDefaultsButKeepTheFlags) {
  OpenSettings();
  // Each is unreadable for a different reason: a lower-case root name, an unclosed root, no root
  // at all, text after the root, two roots, and an "&" with no ";" after it.
  for (const char* bad : {"<settings EditMode=\"y\"/>", "<Settings EditMode=\"y\">", "",
                          "<Settings EditMode=\"y\"/>junk", "<Settings EditMode=\"y\"/><Settings/>",
                          "<Settings EditMode=\"y\"><LastCollectionSFSFile>a & b"
                          "</LastCollectionSFSFile></Settings>"}) {
    // Non-default values are set before each load so that the defaults can be seen replacing them.
    Store->AppVars.LastCollectionSFSFile = QStringLiteral("/x.qvc");
    Store->AppVars.ShowLinkModified = false;
    Store->AppVars.FTPModified = false;
    Put(Settings(), "\\Settings.xml", bad);
    Store->LoadAppSettings();
    EXPECT_TRUE(Store->AppVars.LastCollectionSFSFile.isEmpty()) << bad;
    EXPECT_FALSE(Store->AppVars.EditMode) << bad;
    EXPECT_TRUE(Store->AppVars.ShowLink) << bad;
    // The defaults were also written back, byte for byte.
    EXPECT_EQ(Get(Settings(), "\\Settings.xml"), kDefaultProgramSettings) << bad;
  }
  // Now the two flags are set, to show that falling back to defaults leaves them alone.
  Store->AppVars.ShowLinkModified = true;
  Store->AppVars.FTPModified = true;
  Put(Settings(), "\\Settings.xml", "<Settings");
  Store->LoadAppSettings();
  EXPECT_TRUE(Store->AppVars.ShowLinkModified);
  EXPECT_TRUE(Store->AppVars.FTPModified);
}

TEST_F(StoreTest, NoSettingsContainerReadsAndWritesNothing) {
  // No container was opened, so each call has nowhere to read from or write to.
  Store->LoadAppSettings();
  Store->SaveAppSettings();
  Store->LoadConnection();
  Store->SaveConnection();
  // The values stay as a new store has them.
  EXPECT_FALSE(Store->AppVars.ShowLink);
  EXPECT_EQ(Store->Connection.FTPPort, QStringLiteral("21"));
  EXPECT_TRUE(Writes.empty());
}

// ---------------------------------------------------------------------------
// Connection

TEST_F(StoreTest, ConnectionChildrenInAnyOrderAndUnknownOnesDropped) {
  OpenSettings();
  // Children in reverse table order, plus one unknown child and an empty FTPPort.
  Put(Settings(), "\\Connection.xml",
      "<Connection><ProxyPort>8021</ProxyPort><ProxyPassword>pp</ProxyPassword>"
      "<ProxyUsername>pu</ProxyUsername><ProxyHost>proxy</ProxyHost><ProxyUse>y</ProxyUse>"
      "<Unknown>u</Unknown><FTPPort/><FTPFolder>/www</FTPFolder>"
      "<FTPPassword>fp</FTPPassword><FTPUsername>fu</FTPUsername>"
      "<FTPHost>ftp.example.net</FTPHost></Connection>");
  Store->LoadConnection();
  const TConnectionDetails& c = Store->Connection;
  EXPECT_EQ(c.FTPHost, QStringLiteral("ftp.example.net"));
  EXPECT_EQ(c.FTPUsername, QStringLiteral("fu"));
  EXPECT_EQ(c.FTPPassword, QStringLiteral("fp"));
  EXPECT_EQ(c.FTPFolder, QStringLiteral("/www"));
  EXPECT_EQ(c.FTPPort, QString());  // empty, not "21"
  EXPECT_TRUE(c.ProxyUse);
  EXPECT_EQ(c.ProxyHost, QStringLiteral("proxy"));
  EXPECT_EQ(c.ProxyUsername, QStringLiteral("pu"));
  EXPECT_EQ(c.ProxyPassword, QStringLiteral("pp"));
  EXPECT_EQ(c.ProxyPort, QStringLiteral("8021"));
  // Saving goes back to table order, and the unknown child is gone.
  Store->SaveConnection();
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"),
            Head() +
                "<Connection>\r\n   <FTPHost>ftp.example.net</FTPHost>\r\n   "
                "<FTPUsername>fu</FTPUsername>\r\n   <FTPPassword>fp</FTPPassword>\r\n   "
                "<FTPFolder>/www</FTPFolder>\r\n   <FTPPort/>\r\n   <ProxyUse>y</ProxyUse>\r\n  "
                " <ProxyHost>proxy</ProxyHost>\r\n   <ProxyUsername>pu</ProxyUsername>\r\n   "
                "<ProxyPassword>pp</ProxyPassword>\r\n   <ProxyPort>8021</ProxyPort>\r\n"
                "</Connection>");
}

TEST_F(StoreTest, ConnectionProxyUseYesIsFalse) {
  OpenSettings();
  Put(Settings(), "\\Connection.xml", "<Connection><ProxyUse>yes</ProxyUse></Connection>");
  // Set first, so that only the file can turn it off.
  Store->Connection.ProxyUse = true;
  Store->LoadConnection();
  EXPECT_FALSE(Store->Connection.ProxyUse);
}

TEST_F(StoreTest, PasswordsKeepTheirSpacesAndSpacesOnlyReadEmpty) {
  OpenSettings();
  // Leading and trailing spaces, an "&" and angle brackets must come back unchanged after
  // escaping.
  Store->Connection.FTPPassword = QStringLiteral("  p&ss <w>rd  ");
  Store->Connection.ProxyPassword = QStringLiteral("   ");
  Store->SaveConnection();
  // Cleared, so that the values can only come from the file.
  Store->Connection = TConnectionDetails();
  Store->LoadConnection();
  EXPECT_EQ(Store->Connection.FTPPassword, QStringLiteral("  p&ss <w>rd  "));
  EXPECT_EQ(Store->Connection.ProxyPassword, QString());
}

TEST_F(StoreTest, ConnectionWithOtherRootIsRewrittenAndReadAgain) {
  OpenSettings();
  // Well formed, but with another root name.
  Put(Settings(), "\\Connection.xml", "<Connexion><FTPHost>h</FTPHost></Connexion>");
  Store->LoadConnection();
  // The connection in memory still had its new-store values, and those form the default file.
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"), kDefaultConnection);
  EXPECT_TRUE(Store->Connection.FTPHost.isEmpty());
}

TEST_F(StoreTest, UnreadableConnectionIsRewrittenAtMostOnce) {
  OpenSettings();
  // No closing tag, so the parse fails.
  const std::string bad = "<Connection><FTPHost>h</FTPHost><FTPPort>2121</FTPPort>";
  Put(Settings(), "\\Connection.xml", bad);
  Store->Connection.FTPHost = QStringLiteral("in memory");
  {
    // While the file is open it cannot be replaced: every rewrite fails.
    TSFSFileStream hold(&Settings(), "\\Connection.xml", fmOpenRead);
    // Both the read and the rewrite fail, and the load still returns.
    Store->LoadConnection();
  }
  // No store write was reported, the stored bytes are unchanged, and the value in memory survives,
  // because nothing of the bad file was read.
  EXPECT_EQ(WritesOf("\\Connection.xml"), 0);
  EXPECT_EQ(Get(Settings(), "\\Connection.xml"), bad);
  EXPECT_EQ(Store->Connection.FTPHost, QStringLiteral("in memory"));
}

}  // namespace
}  // namespace qv
