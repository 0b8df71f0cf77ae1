// What every TFtpClient does, held against the libcurl client on a real
// server and against the fake the publish run's tests use, so that the fake
// answers as a real server does.
#include "FtpClient.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <algorithm>
#include <memory>

#include "CurlFtpClient.h"
#include "FakeFtpClient.h"
#include "TestFtpServer.h"

namespace qv {
namespace {

// The extension comparison is exact and case-sensitive: ".HTML" and ".htm" go as binary, and only
// a final ".html" or ".css" goes as ASCII.
TEST(FtpClientRules, TransferTypeByExactExtension) {
  const struct {
    const char* Name;
    TFtpTransferType Type;
  } cases[] = {
      {"index.html", TFtpTransferType::Ascii},   {"qvl.css", TFtpTransferType::Ascii},
      {"qvl_1_1.html", TFtpTransferType::Ascii}, {"a.HTML", TFtpTransferType::Binary},
      {"a.htm", TFtpTransferType::Binary},       {"qvl_1_1t.jpg", TFtpTransferType::Binary},
      {"html", TFtpTransferType::Binary},        {"a.css.gif", TFtpTransferType::Binary},
      {"x.gif.css", TFtpTransferType::Ascii},    {"", TFtpTransferType::Binary},
  };
  for (const auto& c : cases) EXPECT_EQ(TransferTypeFor(c.Name), c.Type) << c.Name;
}

// The last case has several stars and no 'b' in the name, so the backtracking must give up without
// an exponential search.
TEST(FtpClientRules, PatternsMatchOnOurSide) {
  const struct {
    const char* Pattern;
    const char* Name;
    bool Matches;
  } cases[] = {
      {"qvl_*.html", "qvl_12_3.html", true},
      {"qvl_*.html", "qvl_.html", true},
      {"qvl_*.html", "QVL_1_1.html", false},
      {"qvl_*.html", "qvl_1_1.html.bak", false},
      {"qvl_7_*.*", "qvl_7_1.html", true},
      {"qvl_7_*.*", "qvl_7_1t.jpg", true},
      {"qvl_7_*.*", "qvl_77_1.html", false},
      {"qvl_7_*.*", "qvl_7_x", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FtpNameMatches(c.Pattern, c.Name), c.Matches) << c.Pattern << " / " << c.Name;
}

// All three bytes are refused one at a time, and the NUL case needs the explicit length so that
// the string keeps it.
TEST(FtpClientRules, LineBreaksAndNulAreRefused) {
  for (const std::string& text : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)})
    EXPECT_EQ(CheckFtpText(text, "The FTP password").Error, TFtpError::BadText);
  const TFtpStatus s = CheckFtpText("a\r\nb", "The FTP password");
  EXPECT_TRUE(s.Message.startsWith("The FTP password contains a line break"));
  // Non-ASCII bytes, blanks and slashes pass; only CR, LF and NUL are refused.
  EXPECT_TRUE(CheckFtpText("ä b/c", "x").Ok());
}

// Masking needs a whole-word quotation on both sides: the opening cases keep short passwords that
// occur inside numbers, file names and words.
TEST(FtpClientRules, APasswordIsCutOnlyWhereAMessageQuotesItWhole) {
  const struct {
    const char* Secret;
    const char* Message;
    const char* Shown;
  } cases[] = {
      // A short password inside ordinary words, numbers and names stays.
      {"1", "The connection to '127.0.0.1' on port 2121 was lost.",
       "The connection to '127.0.0.1' on port 2121 was lost."},
      {"a", "STOR failed: 553 a.jpg: Permission denied.",
       "STOR failed: 553 a.jpg: Permission denied."},
      {"ass", "The password was refused.", "The password was refused."},
      {"secret", "secrets and mysecret", "secrets and mysecret"},
      // Quoted whole: as a word, in quotes or brackets, before a sentence mark.
      {"s3cret pass", "500 'PASS s3cret pass': command not understood.",
       "500 'PASS ******': command not understood."},
      {"hunter2", "hunter2", "******"},
      {"hunter2", "Bad password hunter2.", "Bad password ******."},
      {"hunter2", "530 (hunter2) refused, hunter2, hunter2: no",
       "530 (******) refused, ******, ******: no"},
      {"a.b", "login a.b failed", "login ****** failed"},
      {"", "nothing to hide", "nothing to hide"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithoutSecret(QString::fromUtf8(c.Message), QString::fromUtf8(c.Secret)),
              QString::fromUtf8(c.Shown))
        << c.Secret << " / " << c.Message;
}

// Both sides log in as the same user, and the password has a blank so that the masking of "PASS
// s3cret pass" can be checked.
TFtpLogin TestLogin(const QString& host, int port) {
  TFtpLogin login;
  login.Host = host;
  login.Port = port;
  login.Username = "alice";
  login.Password = "s3cret pass";
  return login;
}

// Each side gives a client and a view of what its server holds.
struct TRealSide {
  test::TTestFtpServer Server;
  TCurlFtpClient Client;
  // The real side talks to the local test server on whatever port it listens on.
  TFtpLogin Login() const { return TestLogin("127.0.0.1", Server.Port); }
  QByteArray Stored(const std::string& path) const {
    return Server.FileBytes(QString::fromStdString(path));
  }
  bool Exists(const std::string& path) const { return Server.Exists(QString::fromStdString(path)); }
};

struct TFakeSide {
  test::TFakeFtpClient Client;
  TFtpLogin Login() const { return TestLogin("ftp.example.test", 21); }
  QByteArray Stored(const std::string& path) const {
    // The fake keys its files by absolute path, so the side turns a relative path into one rooted
    // at "/".
    auto it = Client.Files.find("/" + path);
    return it == Client.Files.end() ? QByteArray() : it->second;
  }
  bool Exists(const std::string& path) const {
    return Client.Files.count("/" + path) || Client.Folders.count("/" + path);
  }
};

// Typed fixture: every TYPED_TEST below runs once against the real server and once against the
// fake, so the fake must give the same results.
template <class T>
class FtpClientContract : public testing::Test {
 protected:
  std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  TFtpStatus Put(const std::string& name, const QByteArray& bytes) {
    // The type is set before each store from the name, as a publish run would do.
    Side.Client.SetTransferType(TransferTypeFor(name));
    return Side.Client.PutBytes(bytes, name);
  }
  T Side;
};

using Sides = testing::Types<TRealSide, TFakeSide>;
TYPED_TEST_SUITE(FtpClientContract, Sides);

// A fresh login lands in "/", and everything below works relative to that.
TYPED_TEST(FtpClientContract, FoldersFilesAndListings) {
  TFtpClient& c = this->Side.Client;
  ASSERT_TRUE(c.Connect(this->Side.Login()).Ok());
  EXPECT_TRUE(c.Connected());
  std::string pwd;
  ASSERT_TRUE(c.CurrentDir(pwd).Ok());
  EXPECT_EQ(pwd, "/");

  // An existing but empty folder lists nothing, a missing one is refused.
  ASSERT_TRUE(c.MakeDir("www").Ok());
  // A non-empty vector checks that List replaces its output rather than appending to it.
  std::vector<std::string> names{"stale"};
  EXPECT_TRUE(c.List("www", "", names).Ok());
  EXPECT_TRUE(names.empty());
  // Refused here, not an empty success, which keeps "empty folder" and "missing folder" apart.
  EXPECT_EQ(c.List("missing", "", names).Error, TFtpError::Refused);

  // Refusals keep the connection and the current folder.
  TFtpStatus s = c.MakeDir("www");
  EXPECT_EQ(s.Error, TFtpError::Refused);
  EXPECT_EQ(s.ReplyCode, 550);
  ASSERT_TRUE(c.ChangeDir("www").Ok());
  s = c.ChangeDir("missing");
  EXPECT_EQ(s.Error, TFtpError::Refused);
  EXPECT_EQ(s.ReplyCode, 550);
  EXPECT_TRUE(c.Connected());
  ASSERT_TRUE(c.CurrentDir(pwd).Ok());
  EXPECT_EQ(pwd, "/www");

  // Names go as they are: spaces, UTF-8 and a "%" that must not be decoded.
  const QByteArray jpeg("\xFF\xD8\r\n\n\r\x00\xFF\xD9", 9);
  for (const char* name : {"qvl_1_1.html", "qvl_12_2.html", "qvl_x.html", "index.html",
                           "qvl_1_1t.jpg", "Bild \xC3\xA4 1.jpg", "100%41.jpg"})
    ASSERT_TRUE(this->Put(name, jpeg.right(2) + name).Ok()) << name;
  // A second store under the same name replaces the first rather than failing.
  ASSERT_TRUE(this->Put("qvl_1_1t.jpg", jpeg).Ok());  // replaces
  EXPECT_EQ(this->Side.Stored("www/qvl_1_1t.jpg"), jpeg);
  EXPECT_EQ(this->Side.Stored("www/Bild \xC3\xA4 1.jpg"),
            "\xFF\xD9"
            "Bild \xC3\xA4 1.jpg");
  EXPECT_TRUE(this->Side.Exists("www/100%41.jpg"));

  ASSERT_TRUE(c.List("", "qvl_*.html", names).Ok());
  // std::sort compares bytes, and '2' sorts before '_', so "qvl_12_2.html" comes before
  // "qvl_1_1.html".
  EXPECT_EQ(this->Sorted(names),
            (std::vector<std::string>{"qvl_12_2.html", "qvl_1_1.html", "qvl_x.html"}));
  ASSERT_TRUE(c.List("/www", "*.jpg", names).Ok());
  // Byte order puts digits before capitals before lowercase letters.
  EXPECT_EQ(this->Sorted(names),
            (std::vector<std::string>{"100%41.jpg", "Bild \xC3\xA4 1.jpg", "qvl_1_1t.jpg"}));
  ASSERT_TRUE(c.List("/", "", names).Ok());
  EXPECT_EQ(names, std::vector<std::string>{"www"});

  ASSERT_TRUE(c.Delete("qvl_x.html").Ok());
  EXPECT_FALSE(this->Side.Exists("www/qvl_x.html"));
  // Deleting a file that is gone is refused with 550.
  s = c.Delete("qvl_x.html");
  EXPECT_EQ(s.Error, TFtpError::Refused);
  EXPECT_EQ(s.ReplyCode, 550);

  // A line break would smuggle a second command: refused, nothing sent.
  EXPECT_EQ(c.Delete("x\r\nDELE index.html").Error, TFtpError::BadText);
  EXPECT_EQ(c.ChangeDir(std::string("..\0", 3)).Error, TFtpError::BadText);
  EXPECT_TRUE(this->Side.Exists("www/index.html"));
  EXPECT_TRUE(c.Connected());

  c.Quit();
  EXPECT_FALSE(c.Connected());
  // After Quit, calls report Lost rather than Stopped.
  EXPECT_EQ(c.ChangeDir("www").Error, TFtpError::Lost);
}

TYPED_TEST(FtpClientContract, StoreIntoMissingFolderIsRefused) {
  TFtpClient& c = this->Side.Client;
  ASSERT_TRUE(c.Connect(this->Side.Login()).Ok());
  // The name holds a folder that does not exist, so the STOR is refused with some 5xx reply, and
  // the next store in the current folder still works.
  const TFtpStatus s = this->Put("nowhere/a.jpg", "x");
  EXPECT_EQ(s.Error, TFtpError::Refused);
  EXPECT_GE(s.ReplyCode, 500);
  EXPECT_TRUE(c.Connected());
  EXPECT_TRUE(this->Put("a.jpg", "x").Ok());
}

TYPED_TEST(FtpClientContract, AbortBetweenCallsEndsTheConnection) {
  TFtpClient& c = this->Side.Client;
  ASSERT_TRUE(c.Connect(this->Side.Login()).Ok());
  c.Abort();
  EXPECT_FALSE(c.Connected());
  // After Abort, later calls report Stopped, which is the cause of the disconnect.
  EXPECT_EQ(c.MakeDir("x").Error, TFtpError::Stopped);
  // A new connection starts afresh.
  ASSERT_TRUE(c.Connect(this->Side.Login()).Ok());
  EXPECT_TRUE(c.MakeDir("x").Ok());
}

// What the run's tests need of the fake beyond the shared behaviour.
TEST(FakeFtpClient, InjectedFaultsAndStopDuringAPut) {
  // The fake starts in the home folder, which must exist as a folder too.
  test::TFakeFtpClient c;
  c.Home = "/home";
  c.Folders.insert("/home");
  EXPECT_EQ(c.Connect(TestLogin("h", 21)).Error, TFtpError::None);
  int stores = 0;
  // The fault hook sees each command text and returns a status to fail it with; here the second
  // STOR drops the connection.
  c.Fault = [&](const std::string& command) -> std::optional<TFtpStatus> {
    if (command.rfind("STOR ", 0) == 0 && ++stores == 2)
      return TFtpStatus{TFtpError::Lost, 0, "dropped"};
    return std::nullopt;
  };
  c.SetTransferType(TFtpTransferType::Ascii);
  EXPECT_TRUE(c.PutBytes("<p>", "a.html").Ok());
  // A Lost fault stores nothing and leaves the client disconnected.
  EXPECT_EQ(c.PutBytes("x", "b.jpg").Error, TFtpError::Lost);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.FilesIn("/home"), std::vector<std::string>{"a.html"});
  EXPECT_EQ(c.Types["/home/a.html"], TFtpTransferType::Ascii);
  // The log keeps no password text after PASS, and the type persists: b.jpg still goes under TYPE
  // A, because PutBytes does not change the type.
  EXPECT_EQ(c.Log, (std::vector<std::string>{"USER alice", "PASS", "TYPE A", "STOR a.html",
                                             "TYPE A", "STOR b.jpg"}));

  // Stop pressed while a file is on its way: nothing is stored.
  c.Fault = nullptr;
  ASSERT_TRUE(c.Connect(TestLogin("h", 21)).Ok());
  // The test expects progress in steps of 10, so the abort in the pump fires once sent reaches 20.
  c.Piece = 10;
  int64_t sent = 0;
  c.SetOnWork([&](int64_t s, int64_t) { sent = s; });
  c.SetPump([&] {
    if (sent >= 20) c.Abort();
  });
  EXPECT_EQ(c.PutBytes(QByteArray(100, 'x'), "c.jpg").Error, TFtpError::Stopped);
  // Progress stops at the abort; the remaining 80 bytes are never reported.
  EXPECT_EQ(sent, 20);
  EXPECT_FALSE(c.Connected());
  EXPECT_FALSE(c.Files.count("/home/c.jpg"));
  // One login per Connect call; the fault case and the stop case each logged in once.
  EXPECT_EQ(c.Logins, 2);
}

}  // namespace
}  // namespace qv
