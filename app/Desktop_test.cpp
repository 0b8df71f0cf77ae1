// The built program on a real X server: Xvfb with openbox, driven by
// xdotool.  One road a user takes: start on a collection, see the maximised
// window in its theme, start the program again, close the window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "editor/TestFixtures_test.h"

namespace qv {
namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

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
test::TThemeSpec TestTheme() {
  test::TThemeSpec theme;
  theme.LinkColor = QStringLiteral("clBlue");
  theme.TextColor = QStringLiteral("clBlack");
  theme.PadColor = QStringLiteral("0x0000C000");
  theme.OuterBorderColor = QStringLiteral("0x00A00000");
  theme.PadHeadingColor = QStringLiteral("0x000000B0");
  theme.PadHeadingBorderColor = QStringLiteral("clNone");
  return theme;
}

TEST(Desktop, StartsMaximisedInItsThemeRaisesOnASecondStartAndSavesOnClosing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString programFolder = dir.filePath(QStringLiteral("program"));
  const QString workFolder = dir.filePath(QStringLiteral("work"));
  const QString runtimeFolder = dir.filePath(QStringLiteral("runtime"));
  const QString frameBuffer = dir.filePath(QStringLiteral("fb"));
  for (const QString& folder : {programFolder, workFolder, runtimeFolder, frameBuffer})
    ASSERT_TRUE(QDir().mkpath(folder));
  QFile::setPermissions(runtimeFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The program beside a resources container of its own.
  const QString program = programFolder + QStringLiteral("/Quorvalimbrette");
  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM_PATH), program));
  test::PutStoredFiles(programFolder + u'/' + ResourceContainerName,
                       {{TCollectionStore::kThemeListFile, test::ThemeListXml({TestTheme()})}});
  const QString collection = workFolder + QStringLiteral("/Coll.qvc");
  {
    TCollectionStore store;
    store.CreateCollection(collection, QStringLiteral("Jane's Photos"), QStringLiteral("Wedding"));
  }
  ASSERT_EQ(test::ReadStored(collection, "\\Settings.xml").find("LastThemeID = \"13\""),
            std::string::npos);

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
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  env.insert(
      QStringLiteral("LSAN_OPTIONS"),
      QStringLiteral("suppressions=%1/scripts/lsan.supp").arg(QStringLiteral(QV_SOURCE_DIR)));

  // What a tool prints, run on the test's display.
  auto Tool = [&](const QString& name, const QStringList& arguments) {
    return RunTool(name, arguments, env).Output;
  };
  TChild openbox(QStringLiteral("openbox"), {}, env);
  ASSERT_TRUE(WaitUntil([&] {
    return Tool(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QStringLiteral("window id"));
  }));

  // A relative path: the program remembers it absolute.
  auto first =
      std::make_unique<TChild>(program, QStringList{QStringLiteral("Coll.qvc")}, env, workFolder);
  const QString caption = QStringLiteral("Jane's Photos: Wedding - Quorvalimbrette - Version 1.2");
  QString window;
  ASSERT_TRUE(WaitUntil([&] {
    window = Tool(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"), QStringLiteral("Quorvalimbrette - Version")})
                 .section(u'\n', 0, 0);
    return !window.isEmpty();
  })) << "no window";
  EXPECT_EQ(Tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}), caption);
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
  ASSERT_TRUE(WaitUntil([&] {
    const QString g = Tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                       QStringLiteral("--shell"), window});
    for (const QString& line : g.split(u'\n')) {
      if (line.startsWith(QStringLiteral("X="))) left = line.mid(2).toInt();
      if (line.startsWith(QStringLiteral("Y="))) top = line.mid(2).toInt();
      if (line.startsWith(QStringLiteral("WIDTH="))) width = line.mid(6).toInt();
    }
    return width > 1000;
  }));
  const int pageTop = top + 75;
  const int padLeft = left + (width - 756) / 2;
  struct Probe {
    int X, Y;
    QRgb Colour;
    const char* Area;
  };
  const Probe probes[] = {
      {left + 3, pageTop + 300, qRgb(0x00, 0x00, 0xA0), "outer border"},
      {padLeft + 6, pageTop + 5 + 3, qRgb(0xB0, 0x00, 0x00), "left pad heading"},
      {padLeft + 2, pageTop + 5 + 300, qRgb(0x00, 0xC0, 0x00), "left pad"},
      {padLeft + 556 + 100, pageTop + 5 + 400, qRgb(0x00, 0xC0, 0x00), "right pad"},
  };
  QImage screen;
  const bool painted = WaitUntil([&] {
    screen = ReadFrameBuffer(frameBuffer + QStringLiteral("/Xvfb_screen0"));
    if (screen.isNull()) return false;
    for (const Probe& p : probes)
      if (screen.pixel(p.X, p.Y) != p.Colour) return false;
    return true;
  });
  screen.save(QStringLiteral("desktop_screenshot.png"));
  ASSERT_FALSE(screen.isNull());
  for (const Probe& p : probes)
    EXPECT_EQ(screen.pixel(p.X, p.Y), p.Colour) << p.Area << " at " << p.X << "," << p.Y;
  EXPECT_TRUE(painted);

  // A second start raises the first window, minimised before, and ends.
  Tool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window});
  EXPECT_TRUE(WaitUntil([&] { return state().contains(QStringLiteral("Iconic")); }));
  const TRunResult second = RunTool(program, {}, env, workFolder);
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_TRUE(WaitUntil([&] { return state().contains(QStringLiteral("Normal")); }))
      << state().toStdString();
  EXPECT_EQ(first->Process.state(), QProcess::Running);

  // Closing through the window manager saves the settings and the collection.
  Tool(QStringLiteral("xdotool"),
       {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
  Tool(QStringLiteral("xdotool"),
       {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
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
