// The built program on a real X server: Xvfb with openbox, driven by
// xdotool.  The road a new user takes: the first start asks for a
// collection, "New" makes one in the documents folder, the maximised window
// shows its first gallery in its theme; pictures come from files and from
// the clipboard, one is copied, one titled in place; the publish options
// name a local FTP server, "Publish" puts the site there and a browser shows
// it whole; a second start raises the window; the page is scrolled and the
// window closed; a restart shows the same gallery at the same place, and
// the session's end while a question is open ends it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "editor/TestFixtures_test.h"
#include "publisher/TestFtpServer.h"

namespace qv {
namespace {

constexpr int kScreenWidth = 1280;
// Low enough that the page scrolls.
constexpr int kScreenHeight = 720;

bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > milliseconds) return false;
    QThread::msleep(50);
  }
  return true;
}

struct TRunResult {
  int ExitCode = -1;
  QString Output;
};

// A process that is ended with the test, whatever happens.
class TChild {
 public:
  TChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
         const QString& folder = {}) {
    Process.setProcessEnvironment(env);
    Process.setWorkingDirectory(folder);
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(program, arguments);
    Process.waitForStarted(10000);
  }
  ~TChild() {
    if (Process.state() == QProcess::NotRunning) return;
    Process.terminate();
    if (!Process.waitForFinished(5000)) {
      Process.kill();
      Process.waitForFinished(5000);
    }
  }
  QProcess Process;
};

TRunResult RunTool(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& env, const QString& folder = {}) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  TRunResult result;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.Output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  return result;
}

// The screen as Xvfb keeps it in its frame buffer file (XWD layout: a
// header of big-endian 32-bit words, a colour map, then the pixels).
QImage ReadFrameBuffer(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  if (data.size() < 100) return {};
  auto word = [&](int index) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData()) + 4 * index;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  const uint32_t headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7),
                 bitsPerPixel = word(11), bytesPerLine = word(12), redMask = word(14),
                 greenMask = word(15), blueMask = word(16), colours = word(19);
  if (bitsPerPixel != 32) return {};
  const qsizetype start = headerSize + colours * 12;
  if (data.size() < start + qsizetype{bytesPerLine} * height) return {};
  auto channel = [](uint32_t value, uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
    return static_cast<int>((value >> shift) & 0xFF);
  };
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  for (uint32_t y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const uchar*>(data.constData()) + start + y * bytesPerLine;
    for (uint32_t x = 0; x < width; ++x) {
      const uchar* p = line + 4 * x;
      const uint32_t value =
          byteOrder == 0
              ? (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]
              : (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
      image.setPixel(
          static_cast<int>(x), static_cast<int>(y),
          qRgb(channel(value, redMask), channel(value, greenMask), channel(value, blueMask)));
    }
  }
  return image;
}

// Theme "13" in colours that tell the areas apart.
test::TThemeSetup TestTheme() {
  test::TThemeSetup theme;
  theme.LinkColor = QStringLiteral("clBlue");
  theme.TextColor = QStringLiteral("clBlack");
  theme.PadColor = QStringLiteral("0x0000C000");
  theme.OuterBorderColor = QStringLiteral("0x00A00000");
  theme.PadHeadingColor = QStringLiteral("0x000000B0");
  theme.PadHeadingBorderColor = QStringLiteral("clNone");
  return theme;
}

// The page area of the window on the screen.
QImage PageArea(const QImage& screen, int left, int pageTop, int width) {
  return screen.copy(left, pageTop, width, kScreenHeight - pageTop);
}

TEST(Desktop, ANewUserFillsAndPublishesACollectionAndARestartReopensItWhereItWasLeft) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString programFolder = dir.filePath(QStringLiteral("program"));
  const QString home = dir.filePath(QStringLiteral("home"));
  const QString runtimeFolder = dir.filePath(QStringLiteral("runtime"));
  const QString frameBuffer = dir.filePath(QStringLiteral("fb"));
  for (const QString& folder : {programFolder, home, runtimeFolder, frameBuffer})
    ASSERT_TRUE(QDir().mkpath(folder));
  QFile::setPermissions(runtimeFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The program beside its resources, the theme list our own; nothing else.
  const QString program = programFolder + QStringLiteral("/Quorvalimbrette");
  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM_PATH), program));
  ASSERT_TRUE(
      QFile::copy(QFileInfo(QStringLiteral(QV_PROGRAM_PATH)).path() + u'/' + ResourceContainerName,
                  programFolder + u'/' + ResourceContainerName));
  QFile::setPermissions(programFolder + u'/' + ResourceContainerName,
                        QFile::ReadOwner | QFile::WriteOwner);
  test::PutStoredFiles(programFolder + u'/' + ResourceContainerName,
                       {{TCollectionStore::kThemeListFile, test::ThemeListXml({TestTheme()})}});

  // The X server picks a free display and names it on its output.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  QProcess xvfb;
  xvfb.start(
      QStringLiteral("Xvfb"),
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
       QStringLiteral("-fbdir"), frameBuffer, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  struct TEnd {
    QProcess& P;
    ~TEnd() {
      P.terminate();
      if (!P.waitForFinished(5000)) P.kill(), P.waitForFinished(5000);
    }
  } endXvfb{xvfb};
  ASSERT_TRUE(xvfb.waitForStarted(10000)) << "Xvfb is missing: bash scripts/install-deps";
  QString display;
  ASSERT_TRUE(WaitUntil([&] {
    xvfb.waitForReadyRead(100);
    display += QString::fromUtf8(xvfb.readAllStandardOutput());
    return display.contains(u'\n');
  }));
  env.insert(QStringLiteral("DISPLAY"), u':' + display.trimmed());
  // A new user of the test's own: the collection goes to its documents.
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  env.insert(
      QStringLiteral("LSAN_OPTIONS"),
      QStringLiteral("suppressions=%1/scripts/lsan.supp").arg(QStringLiteral(QV_SOURCE_DIR)));

  // What a tool prints, run on the test's display.
  auto Tool = [&](const QString& name, const QStringList& arguments) {
    return RunTool(name, arguments, env).Output;
  };
  auto Xdotool = [&](const QStringList& arguments) {
    return Tool(QStringLiteral("xdotool"), arguments);
  };
  TChild openbox(QStringLiteral("openbox"), {}, env);
  // A busy machine may take a while to bring the window manager up.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Tool(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QStringLiteral("window id"));
      },
      60000));
  // The active window once it has this caption and client size.
  auto WaitForActive = [&](const QString& caption, QSize size) {
    QString window;
    const bool found = WaitUntil([&] {
      window = Xdotool({QStringLiteral("getactivewindow")});
      if (window.isEmpty() || Xdotool({QStringLiteral("getwindowname"), window}) != caption)
        return false;
      const QString g = Xdotool({QStringLiteral("getwindowgeometry"), window});
      return g.contains(QStringLiteral("Geometry: %1x%2").arg(size.width()).arg(size.height()));
    });
    return found ? window : QString();
  };
  auto Keys = [&](const QString& window, const QStringList& keys) {
    Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                        QStringLiteral("--delay"), QStringLiteral("150")} +
            keys);
  };
  const QString caption = QStringLiteral("Photos - Quorvalimbrette - Version 1.2");
  auto FindWindow = [&] {
    QString window;
    WaitUntil([&] {
      window = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), QStringLiteral("Quorvalimbrette - Version")})
                   .section(u'\n', 0, 0);
      return !window.isEmpty();
    });
    return window;
  };

  // A first start: no collection is known, so the program asks; "New" has
  // the focus, the wizard takes Enter for "Next >", then walks the owner
  // (left empty), the title (left empty) and "Finish".
  auto first = std::make_unique<TChild>(program, QStringList{}, env, home);
  const QString question = WaitForActive(QStringLiteral("Quorvalimbrette"), {480, 208});
  ASSERT_FALSE(question.isEmpty()) << "no file-missing question";
  Keys(question, {QStringLiteral("Return")});
  const QString wizard = WaitForActive(QStringLiteral("New Gallery Collection"), {480, 320});
  ASSERT_FALSE(wizard.isEmpty()) << "no wizard";
  Keys(wizard, {QStringLiteral("Return"), QStringLiteral("Return"), QStringLiteral("Return"),
                QStringLiteral("Return")});

  const QString collection = home + QStringLiteral("/Documents/Photo Gallery Collection.qvc");
  QString window = FindWindow();
  ASSERT_FALSE(window.isEmpty()) << "no window";
  EXPECT_EQ(Xdotool({QStringLiteral("getwindowname"), window}), caption);
  EXPECT_TRUE(QFileInfo(collection).isFile());
  auto state = [&] {
    return Tool(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE"),
                 QStringLiteral("WM_STATE")});
  };
  EXPECT_TRUE(WaitUntil([&] {
    const QString s = state();
    return s.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           s.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
  })) << state().toStdString();

  // The page in the theme's colours: the outer border left of the pads, the
  // pad heading and the pad below it.
  int left = 0, top = 0, width = 0;
  auto Geometry = [&] {
    const QString g =
        Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    for (const QString& line : g.split(u'\n')) {
      if (line.startsWith(QStringLiteral("X="))) left = line.mid(2).toInt();
      if (line.startsWith(QStringLiteral("Y="))) top = line.mid(2).toInt();
      if (line.startsWith(QStringLiteral("WIDTH="))) width = line.mid(6).toInt();
    }
    return width > 1000;
  };
  ASSERT_TRUE(WaitUntil(Geometry));
  const int pageTop = top + 75;
  const QString screenFile = frameBuffer + QStringLiteral("/Xvfb_screen0");
  const QRgb border = qRgb(0x00, 0x00, 0xA0);
  const QRgb pad = qRgb(0x00, 0xC0, 0x00);
  const int padTop = pageTop + 5;
  // The pads are centred in the page, which a scroll bar may narrow: the
  // left pad begins where the outer border ends.
  auto PadLeft = [&](const QImage& image) {
    int x = left;
    while (x < left + width && image.pixel(x, padTop + 300) == border) ++x;
    return x;
  };
  struct Probe {
    int X, Y;
    QRgb Colour;
    const char* Area;
  };
  auto Probes = [&](const QImage& image) {
    const int padLeft = PadLeft(image);
    return std::vector<Probe>{
        {left + 3, padTop + 300, border, "outer border"},
        {padLeft + 6, padTop + 3, qRgb(0xB0, 0x00, 0x00), "left pad heading"},
        {padLeft + 2, padTop + 300, pad, "left pad"},
        {padLeft + 556 + 100, padTop + 400, pad, "right pad"},
    };
  };
  QImage screen;
  const bool painted = WaitUntil([&] {
    screen = ReadFrameBuffer(screenFile);
    if (screen.isNull()) return false;
    for (const Probe& p : Probes(screen))
      if (screen.pixel(p.X, p.Y) != p.Colour) return false;
    return true;
  });
  screen.save(QStringLiteral("desktop_screenshot.png"));
  ASSERT_FALSE(screen.isNull());
  for (const Probe& p : Probes(screen))
    EXPECT_EQ(screen.pixel(p.X, p.Y), p.Colour) << p.Area << " at " << p.X << "," << p.Y;
  EXPECT_TRUE(painted);

  // Pointer and keyboard on the test's display.
  auto ClickAt = [&](int x, int y) {
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x),
             QString::number(y)});
    QThread::msleep(200);
    Xdotool({QStringLiteral("click"), QStringLiteral("1")});
  };
  auto Type = [&](const QString& text) {
    Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
  };
  auto Key = [&](const QString& key) {
    Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
  };
  // The active window once its caption is this one.
  auto WaitForCaption = [&](const QString& wanted) {
    QString found;
    const bool shown = WaitUntil([&] {
      found = Xdotool({QStringLiteral("getactivewindow")});
      return !found.isEmpty() && Xdotool({QStringLiteral("getwindowname"), found}) == wanted;
    });
    return shown ? found : QString();
  };
  auto Shot = [&](const char* name) {
    const QImage image = ReadFrameBuffer(screenFile);
    image.save(QString::fromLatin1(name));
    return image;
  };
  // The slots and buttons where the layout puts them: the thumbnails in two
  // rows of five under the left pad's heading, the tool buttons along the top.
  const int padLeft = PadLeft(screen);
  auto SlotCentre = [&](int slot) {
    return QPoint(padLeft + 57 + (slot - 1) % 5 * 110, top + 131 + (slot > 5 ? 75 : 0));
  };
  auto ToolButton = [&](int index) { return QPoint(left + 56 + 104 * index, top + 17); };
  auto ClickSlot = [&](int slot) { ClickAt(SlotCentre(slot).x(), SlotCentre(slot).y()); };

  // Two pictures from files: an empty slot offers the open-picture dialog,
  // which takes a full path, then the title prompt.
  const QColor pictureColours[] = {QColor(230, 20, 20), QColor(20, 20, 230)};
  for (int i = 0; i < 2; ++i) {
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(pictureColours[i]);
    const QString file =
        dir.filePath(i == 0 ? QStringLiteral("red.jpg") : QStringLiteral("blue.png"));
    ASSERT_TRUE(picture.save(file));
    ClickSlot(i + 1);
    const QString fileDialog = WaitForCaption(QStringLiteral("Open"));
    if (fileDialog.isEmpty()) Shot("desktop_no_file_dialog.png");
    ASSERT_FALSE(fileDialog.isEmpty()) << "no open-picture dialog for slot " << i + 1;
    Type(file);
    Key(QStringLiteral("Return"));
    ASSERT_FALSE(WaitForCaption(QStringLiteral("Add Picture")).isEmpty()) << "no title prompt";
    Key(QStringLiteral("ctrl+a"));
    Type(QStringLiteral("Picture %1").arg(i + 1));
    Key(QStringLiteral("Return"));
    ASSERT_FALSE(WaitForCaption(caption).isEmpty());
  }
  // Both thumbnails painted in their picture's colour.
  QImage withPictures;
  const bool thumbnailsShown = WaitUntil([&] {
    withPictures = ReadFrameBuffer(screenFile);
    for (int i = 0; i < 2; ++i) {
      const QPoint c = SlotCentre(i + 1) + QPoint(20, 15);
      const QColor p(withPictures.pixel(c));
      const QColor want = pictureColours[i];
      if (std::abs(p.red() - want.red()) > 40 || std::abs(p.blue() - want.blue()) > 40)
        return false;
    }
    return true;
  });
  withPictures.save(QStringLiteral("desktop_pictures.png"));
  EXPECT_TRUE(thumbnailsShown) << "the thumbnails are not painted";

  // Copying a filled slot offers our own format on the clipboard.
  ClickSlot(1);
  QThread::msleep(300);
  Key(QStringLiteral("ctrl+c"));
  EXPECT_TRUE(WaitUntil([&] {
    return Tool(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                 QStringLiteral("-t"), QStringLiteral("TARGETS")})
        .contains(QStringLiteral("qvl_picture"));
  })) << "no qvl_picture on the clipboard";

  // A picture another program put on the clipboard: an empty slot offers to
  // paste it, then asks for its title.  xclip stays as the owner.
  {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(230, 230, 20));
    const QString file = dir.filePath(QStringLiteral("yellow.png"));
    ASSERT_TRUE(picture.save(file));
    TChild owner(
        QStringLiteral("xclip"),
        {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
         QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), file},
        env);
    ASSERT_TRUE(WaitUntil([&] {
      return Tool(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                   QStringLiteral("-t"), QStringLiteral("TARGETS")})
          .contains(QStringLiteral("image/png"));
    }));
    ClickSlot(3);
    const QString paste = WaitForCaption(QStringLiteral("Add Picture"));
    if (paste.isEmpty()) Shot("desktop_no_paste.png");
    ASSERT_FALSE(paste.isEmpty()) << "no offer to paste";
    Key(QStringLiteral("Return"));
    QString prompt;
    ASSERT_TRUE(WaitUntil([&] {
      prompt = WaitForCaption(QStringLiteral("Add Picture"));
      return !prompt.isEmpty() && prompt != paste;
    })) << "no title prompt after the paste";
    Key(QStringLiteral("ctrl+a"));
    Type(QStringLiteral("Picture 3"));
    Key(QStringLiteral("Return"));
    ASSERT_FALSE(WaitForCaption(caption).isEmpty());
    EXPECT_TRUE(WaitUntil([&] {
      const QColor p(ReadFrameBuffer(screenFile).pixel(SlotCentre(3) + QPoint(20, 15)));
      return p.red() > 190 && p.green() > 190 && p.blue() < 60;
    })) << "the pasted picture is not shown";
  }

  // A title typed in place, under the main picture of slot 2.
  ClickSlot(2);
  QThread::msleep(300);
  ClickAt(padLeft + 200, top + 627);
  Key(QStringLiteral("ctrl+a"));
  Type(QStringLiteral("Blue Lagoon"));
  Key(QStringLiteral("Tab"));
  ClickSlot(1);
  QThread::msleep(300);

  // The publish options for an FTP server of the test's own.
  test::TTestFtpServer server;
  ASSERT_GT(server.Port, 0);
  ClickAt(ToolButton(3).x(), ToolButton(3).y());
  ASSERT_FALSE(WaitForCaption(QStringLiteral("Publish Options")).isEmpty()) << "no publish options";
  // Tab walks the general fields; ctrl+Tab, from within the page, turns to
  // the advanced one with the port.
  const QStringList general{QStringLiteral("127.0.0.1"), QStringLiteral("alice"),
                            QStringLiteral("s3cret pass"), QStringLiteral("site")};
  for (const QString& value : general) {
    if (&value != &general.first()) Key(QStringLiteral("Tab"));
    Key(QStringLiteral("ctrl+a"));
    Type(value);
  }
  Key(QStringLiteral("ctrl+Tab"));
  QThread::msleep(300);
  Key(QStringLiteral("ctrl+a"));
  Type(QString::number(server.Port));
  Shot("desktop_publish_options.png");
  Key(QStringLiteral("Return"));
  ASSERT_FALSE(WaitForCaption(caption).isEmpty()) << "the publish options stay open";

  // Publishing uploads the site; its dialog closes by itself (on a server
  // this near, it may be gone before it is seen).
  ClickAt(ToolButton(2).x(), ToolButton(2).y());
  const QString site = server.Home + QStringLiteral("/site");
  const bool published = WaitUntil(
      [&] {
        if (!QFileInfo::exists(site + QStringLiteral("/index.html"))) return false;
        const QString active = Xdotool({QStringLiteral("getactivewindow")});
        return Xdotool({QStringLiteral("getwindowname"), active}) == caption;
      },
      60000);
  if (!published) Shot("desktop_not_published.png");
  EXPECT_TRUE(published) << "nothing published, or the publish dialog stays open";
  const QStringList pages = QDir(site).entryList({QStringLiteral("*.html")}, QDir::Files);
  const QStringList jpegs = QDir(site).entryList({QStringLiteral("*.jpg")}, QDir::Files);
  EXPECT_TRUE(pages.contains(QStringLiteral("index.html"))) << pages.join(u' ').toStdString();
  EXPECT_GE(pages.size(), 2) << pages.join(u' ').toStdString();
  EXPECT_GE(jpegs.size(), 4) << jpegs.join(u' ').toStdString();
  EXPECT_TRUE(QFileInfo::exists(site + QStringLiteral("/qvl.css")));
  QString allPages;
  for (const QString& page : pages) {
    QFile f(site + u'/' + page);
    if (f.open(QIODevice::ReadOnly)) allPages += QString::fromUtf8(f.readAll());
  }
  EXPECT_TRUE(allPages.contains(QStringLiteral("Picture 1")));
  EXPECT_TRUE(allPages.contains(QStringLiteral("Blue Lagoon")));

  // The published front page in a browser: every picture it names is there.
  const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell"));
  if (!browser.isEmpty() && QFileInfo::exists(site + QStringLiteral("/index.html"))) {
    const TRunResult dom =
        RunTool(browser,
                {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                 QStringLiteral("--disable-gpu"),
                 QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                 QStringLiteral("--dump-dom"),
                 QStringLiteral("file://") + site + QStringLiteral("/index.html")},
                env);
    const QRegularExpression source(QStringLiteral("<img[^>]*src=\"([^\"]+)\""));
    int images = 0;
    for (auto m = source.globalMatch(dom.Output); m.hasNext();) {
      const QString src = m.next().captured(1);
      if (src.contains(QStringLiteral("://"))) continue;
      ++images;
      EXPECT_TRUE(QFileInfo::exists(site + u'/' + src)) << src.toStdString();
    }
    EXPECT_GE(images, 2) << dom.Output.toStdString();
  }

  // A second start raises the first window, minimised before, and ends.
  Xdotool({QStringLiteral("windowminimize"), window});
  EXPECT_TRUE(WaitUntil([&] { return state().contains(QStringLiteral("Iconic")); }));
  const TRunResult second = RunTool(program, {}, env, home);
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_TRUE(WaitUntil([&] { return state().contains(QStringLiteral("Normal")); }))
      << state().toStdString();
  EXPECT_EQ(first->Process.state(), QProcess::Running);

  // One notch of the wheel scrolls the page down; the pointer then rests on
  // the outer border, where nothing reacts to it.
  // (The wheel must reach the window: over the bare desktop it would switch
  // desktops.)
  Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
  QImage top0;
  ASSERT_TRUE(WaitUntil([&] {
    top0 = ReadFrameBuffer(screenFile);
    if (top0.isNull()) return false;
    for (const Probe& p : Probes(top0))
      if (top0.pixel(p.X, p.Y) != p.Colour) return false;
    return true;
  })) << "the raised window is not painted";
  top0 = PageArea(top0, left, pageTop, width);
  Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(left + 3),
           QString::number(pageTop + 300)});
  Xdotool({QStringLiteral("click"), QStringLiteral("5")});
  QImage scrolled;
  EXPECT_TRUE(WaitUntil([&] {
    scrolled = PageArea(ReadFrameBuffer(screenFile), left, pageTop, width);
    return scrolled != top0;
  })) << "the page did not scroll";
  QThread::msleep(300);
  scrolled = PageArea(ReadFrameBuffer(screenFile), left, pageTop, width);

  // Closing through the window manager saves the settings and the collection.
  Keys(window, {QStringLiteral("alt+F4")});
  ASSERT_TRUE(first->Process.waitForFinished(30000));
  EXPECT_EQ(first->Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first->Process.exitCode(), 0);
  const std::string settings =
      test::ReadStored(programFolder + u'/' + SettingsContainerName, "\\Settings.xml");
  EXPECT_NE(settings.find("<LastCollectionSFSFile>" + collection.toStdString() +
                          "</LastCollectionSFSFile>"),
            std::string::npos)
      << settings;
  const std::string collectionSettings = test::ReadStored(collection, "\\Settings.xml");
  EXPECT_NE(collectionSettings.find("LastThemeID = \"13\""), std::string::npos)
      << collectionSettings;
  EXPECT_NE(collectionSettings.find("LastScrollPos = \"40\""), std::string::npos)
      << collectionSettings;
  // Each picture in the four sizes the collection keeps.
  for (const char* slot : {"1", "2", "3"})
    for (const char* size : {"o", "l", "m", "t"}) {
      const std::string name = std::string("\\qvl_1_") + slot + size + ".jpg";
      EXPECT_FALSE(test::ReadStored(collection, name).empty()) << name;
    }

  // A restart asks nothing and shows the same gallery at the same place.
  TChild restart(program, {}, env, home);
  window = FindWindow();
  ASSERT_FALSE(window.isEmpty()) << "no window after the restart";
  EXPECT_EQ(Xdotool({QStringLiteral("getwindowname"), window}), caption);
  ASSERT_TRUE(WaitUntil(Geometry));
  QImage again;
  const bool same = WaitUntil([&] {
    again = PageArea(ReadFrameBuffer(screenFile), left, pageTop, width);
    return again == scrolled;
  });
  if (!same) {
    scrolled.save(QStringLiteral("desktop_before_restart.png"));
    again.save(QStringLiteral("desktop_after_restart.png"));
  }
  EXPECT_TRUE(same) << "the page differs after the restart";

  // The session ends while the Delete question is open: the question is
  // answered as Cancel (the picture stays) and the program ends through its
  // closing saves (the watchdog's end would give another exit code).
  // The page is still one notch of the wheel down.
  ClickAt(SlotCentre(1).x(), SlotCentre(1).y() - 40);
  QThread::msleep(300);
  Key(QStringLiteral("Delete"));
  ASSERT_FALSE(WaitForCaption(QStringLiteral("Delete")).isEmpty()) << "no Delete question";
  restart.Process.terminate();
  ASSERT_TRUE(restart.Process.waitForFinished(30000));
  EXPECT_EQ(restart.Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(restart.Process.exitCode(), 0);
  EXPECT_FALSE(test::ReadStored(collection, "\\qvl_1_1t.jpg").empty());
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  QGuiApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
