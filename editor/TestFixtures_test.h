#pragma once
// Fixtures of the editor tests: a program folder with a resources container
// made by the test, collections made through the store, pictures drawn here,
// and helpers for the window's event loop and its message boxes.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CollectionChooser.h"
#include "MainForm.h"
#include "collection/CollectionStore.h"
#include "collection/XmlStore.h"
#include "container/SFSOsPosix.h"
#include "container/SingleFileSystem.h"

namespace qv::test {

inline std::string EncodePicture(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

inline QImage FilledImage(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// One theme of ThemeList.xml, with its colour and image texts as the file
// holds them.
struct TThemeSetup {
  std::string ID = "13";
  QString Name = QStringLiteral("Test");
  QString HeadingColor = QStringLiteral("clWhite");
  QString LinkColor = QStringLiteral("0x000000FF");
  QString TitleColor = QStringLiteral("clBlack");
  QString TextColor = QStringLiteral("clGray");
  QString PadColor = QStringLiteral("0x0000FF00");
  QString PadImage;
  QString PadDirection = QStringLiteral("0");
  QString OuterBorderColor = QStringLiteral("0x00FF0000");
  QString OuterBorderImage;
  QString OuterBorderDirection = QStringLiteral("0");
  QString PadHeadingColor = QStringLiteral("0x00008080");
  QString PadHeadingBorderColor = QStringLiteral("clNavy");
  QString PadHeadingImage;
  QString PadHeadingDirection = QStringLiteral("0");
};

inline std::string ThemeListXml(const std::vector<TThemeSetup>& themes) {
  TXmlElement root(QStringLiteral("ThemeList"));
  for (const TThemeSetup& t : themes) {
    TXmlElement& theme = root.AddChild(QStringLiteral("Theme"));
    theme.SetAttribute(QStringLiteral("ID"), QString::fromStdString(t.ID));
    theme.AddChild(QStringLiteral("Name"), t.Name);
    TXmlElement& general = theme.AddChild(QStringLiteral("General"));
    general.SetAttribute(QStringLiteral("HeadingColor"), t.HeadingColor);
    general.SetAttribute(QStringLiteral("LinkColor"), t.LinkColor);
    general.SetAttribute(QStringLiteral("TitleColor"), t.TitleColor);
    general.SetAttribute(QStringLiteral("TextColor"), t.TextColor);
    TXmlElement& pad = theme.AddChild(QStringLiteral("Pad"));
    pad.SetAttribute(QStringLiteral("Color"), t.PadColor);
    pad.SetAttribute(QStringLiteral("Image"), t.PadImage);
    pad.SetAttribute(QStringLiteral("Direction"), t.PadDirection);
    TXmlElement& border = theme.AddChild(QStringLiteral("OuterBorder"));
    border.SetAttribute(QStringLiteral("Color"), t.OuterBorderColor);
    border.SetAttribute(QStringLiteral("Image"), t.OuterBorderImage);
    border.SetAttribute(QStringLiteral("Direction"), t.OuterBorderDirection);
    TXmlElement& heading = theme.AddChild(QStringLiteral("PadHeading"));
    heading.SetAttribute(QStringLiteral("Color"), t.PadHeadingColor);
    heading.SetAttribute(QStringLiteral("BorderColor"), t.PadHeadingBorderColor);
    heading.SetAttribute(QStringLiteral("Image"), t.PadHeadingImage);
    heading.SetAttribute(QStringLiteral("Direction"), t.PadHeadingDirection);
  }
  return WriteXmlDocument(root);
}

// Two themes in pad colours that tell them apart: "13" (0x00112233, the
// start-up theme) and "14" (0x00445566).
inline std::vector<TThemeSetup> TwoThemes() {
  TThemeSetup slate;
  slate.PadColor = QStringLiteral("0x00112233");
  TThemeSetup sea;
  sea.ID = "14";
  sea.Name = QStringLiteral("Sea");
  sea.PadColor = QStringLiteral("0x00445566");
  return {slate, sea};
}

// Stores files in a container, making their folders; the container is
// created when missing.
inline void PutStoredFiles(const QString& path, const std::map<std::string, std::string>& files) {
  const std::string name = QFile::encodeName(path).toStdString();
  TSingleFileSystem sfs(name, QFile::exists(path) ? fmOpenReadWrite : fmCreate);
  for (const auto& [stored, bytes] : files) {
    const size_t slash = stored.rfind('\\');
    if (slash != std::string::npos && slash > 0) sfs.ForceDirectories(stored.substr(0, slash));
    WriteStoredFile(sfs, stored, bytes);
  }
}

inline void DeleteStoredFile(const QString& path, const std::string& stored) {
  TSingleFileSystem sfs(QFile::encodeName(path).toStdString(), fmOpenReadWrite);
  sfs.DeleteFile(stored);
}

inline std::string ReadStored(const QString& path, const std::string& stored) {
  TSingleFileSystem sfs(QFile::encodeName(path).toStdString(), fmOpenRead);
  return ReadStoredFile(sfs, stored);
}

// While it lives, the first write to the disk file of path fails, as an I/O
// error does; the writes after it go through.
class TOneFailedWrite : public TDiskFaults {
 public:
  explicit TOneFailedWrite(const QString& path) : Name(QFileInfo(path).fileName()) {
    SetDiskFaults(this);
  }
  ~TOneFailedWrite() override { SetDiskFaults(nullptr); }
  TOneFailedWrite(const TOneFailedWrite&) = delete;
  TOneFailedWrite& operator=(const TOneFailedWrite&) = delete;
  int BeforeWrite(const std::string& file, int64_t, int32_t) override {
    if (Fired || QFileInfo(QString::fromStdString(file)).fileName() != Name) return 0;
    Fired = true;
    return EIO;
  }
  bool Fired = false;

 private:
  QString Name;
};

// A picture of a slot: its record in the gallery file and its thumbnail.
struct TSlotSetup {
  int Slot = 1;
  QString Title = QStringLiteral("Title here");
  QString Comment = QStringLiteral("Comment here");
  QColor Thumbnail = Qt::darkGreen;
};

// A program folder and a collection beside it, both made by the test.
class TProgramFixture {
 public:
  TProgramFixture() {
    ProgramFolder = Dir.path() + QStringLiteral("/program/");
    QDir().mkpath(ProgramFolder);
    CollectionPath = Dir.path() + QStringLiteral("/Coll.qvc");
  }

  QString ResourcesPath() const { return ProgramFolder + ResourceContainerName; }
  QString SettingsPath() const { return ProgramFolder + SettingsContainerName; }

  void MakeResources(const std::vector<TThemeSetup>& themes,
                     const std::map<std::string, std::string>& files = {}) {
    std::map<std::string, std::string> all = files;
    all[TCollectionStore::kThemeListFile] = ThemeListXml(themes);
    PutStoredFiles(ResourcesPath(), all);
  }

  // A collection with the galleries in this order (the first one shown and
  // holding the pictures); adjust may change the list before it is saved.
  void MakeCollection(const QString& title,
                      const std::vector<std::pair<std::string, QString>>& galleries,
                      const std::vector<TSlotSetup>& pictureSetups = {},
                      const std::function<void(TCollectionStore&)>& adjust = {}) {
    TCollectionStore store;
    store.CreateCollection(CollectionPath, title, galleries.front().second);
    store.OpenCollectionContainer(CollectionPath);
    store.LoadCollectionSettings();
    store.LoadGalleryList();
    store.GalleryList.Clear();
    store.AppVars.NewGalleryID.clear();
    for (const auto& [id, galleryTitle] : galleries) store.AddGallery(id, galleryTitle);
    store.AppVars.LastGalleryID = galleries.front().first;
    store.AppVars.NewGalleryID = "100";
    TPictureSlots pictures;
    std::map<std::string, std::string> thumbnails;
    for (const TSlotSetup& s : pictureSetups) {
      auto p = std::make_unique<TPictureDetails>();
      p->ID = std::to_string(s.Slot);
      p->SetTitle(s.Title);
      p->SetComment(s.Comment);
      pictures.Set(s.Slot - 1, std::move(p));
      const std::string prefix = "\\qvl_" + galleries.front().first + "_" + std::to_string(s.Slot);
      WriteStoredFile(*store.CollectionContainer, prefix + "t.jpg",
                      EncodePicture(FilledImage(103, 68, s.Thumbnail), "JPG"));
      WriteStoredFile(*store.CollectionContainer, prefix + "m.jpg",
                      EncodePicture(FilledImage(545, 364, s.Thumbnail), "JPG"));
    }
    store.SaveGalleryPictures(pictures, galleries.front().first);
    if (adjust) adjust(store);
    store.SaveGalleryList();
    store.SaveCollectionSettings();
  }

  // The collection's Settings.xml as the window reads it at start-up.
  void SetCollectionSettings(const std::string& themeID, const std::string& thumbID,
                             const std::string& scrollPos, const QString& title) {
    TXmlElement root(QStringLiteral("Settings"));
    root.SetAttribute(QStringLiteral("LastGalleryID"), QString());
    root.SetAttribute(QStringLiteral("LastThemeID"), QString::fromStdString(themeID));
    root.SetAttribute(QStringLiteral("LastThumbID"), QString::fromStdString(thumbID));
    root.SetAttribute(QStringLiteral("LastScrollPos"), QString::fromStdString(scrollPos));
    root.AddChild(QStringLiteral("Title"), title);
    PutStoredFiles(CollectionPath, {{TCollectionStore::kSettingsFile, WriteXmlDocument(root)}});
  }

  QTemporaryDir Dir;
  QString ProgramFolder;
  QString CollectionPath;
};

// A disk file's bytes, as a damage test reads them before and after.
inline QByteArray ReadDiskFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

inline void WriteDiskFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

// A signal's disposition while it lives: a test run started with a signal
// ignored (nohup, a background job) must not change what the test sees.
class TSignalDisposition {
 public:
  TSignalDisposition(int signalNumber, void (*handler)(int)) : Signal(signalNumber) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, &Before);
  }
  ~TSignalDisposition() { ::sigaction(Signal, &Before, nullptr); }
  TSignalDisposition(const TSignalDisposition&) = delete;
  TSignalDisposition& operator=(const TSignalDisposition&) = delete;

 private:
  int Signal;
  struct sigaction Before {};
};

// Runs the event loop until the condition holds (at most a few seconds).
inline bool ProcessUntil(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

// Answers every modal message box while it lives, keeping their texts.
class TMessageBoxAnswerer {
 public:
  TMessageBoxAnswerer() {
    Timer.setInterval(5);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Texts.push_back(box->text());
        box->done(QMessageBox::Ok);
      }
    });
    Timer.start();
  }
  std::vector<QString> Texts;

 private:
  QTimer Timer;
};

// Acts on modal dialogs as they come up, one step after the other: each step
// waits until the active modal widget has its object name and has been the
// active window, then acts on it.  Activation, which gives the dialog its
// focus widget, is an event of its own that may come well after the dialog
// shows on a busy machine.  An action may open a nested modal dialog: the timer of the
// next step is queued before each action, so the script goes on inside the
// nested loop.  A step whose dialog never comes fails the test after
// kPatienceMs and closes whatever modal widget is up, so a test never hangs.
class TModalScript {
 public:
  using TAction = std::function<void(QWidget& modal)>;
  struct TStep {
    QString Name;
    TAction Action;
  };
  static constexpr qint64 kPatienceMs = 15000;

  explicit TModalScript(std::vector<TStep> steps) : Steps(std::move(steps)) {
    Waiting.start();
    Schedule();
  }
  TModalScript(const TModalScript&) = delete;
  TModalScript& operator=(const TModalScript&) = delete;

  bool Done() const { return Next == Steps.size(); }
  size_t StepsDone() const { return Next; }

 private:
  void Schedule() {
    QTimer::singleShot(5, Context.get(), [this] { Tick(); });
  }
  void Tick() {
    if (Done()) return;
    Schedule();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isActiveWindow() &&
        std::find(Activated.begin(), Activated.end(), modal) == Activated.end())
      Activated.emplace_back(modal);
    // A dialog back from a nested one counts as active: without a window
    // manager nobody activates it again.
    if (modal != nullptr && modal->isVisible() &&
        std::find(Activated.begin(), Activated.end(), modal) != Activated.end() &&
        modal->objectName() == Steps[Next].Name) {
      Waiting.restart();
      const TAction action = Steps[Next++].Action;
      action(*modal);
      return;
    }
    if (Waiting.elapsed() < kPatienceMs) return;
    ADD_FAILURE() << "the dialog " << Steps[Next].Name.toStdString() << " never came up active"
                  << (modal != nullptr ? "; closed " + modal->objectName().toStdString() : "");
    Next = Steps.size();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else if (modal != nullptr)
      modal->close();
  }

  std::vector<TStep> Steps;
  size_t Next = 0;
  QElapsedTimer Waiting;
  std::vector<QPointer<QWidget>> Activated;
  // Pending timers end with the script.
  std::unique_ptr<QObject> Context = std::make_unique<QObject>();
};

// A key pressed where the keyboard is: at the focused control of the dialog,
// else at the dialog.
inline QWidget& KeyboardTarget(QWidget& dialog) {
  // The dialog's own focus child, never a null widget: QTest aborts on one.
  QWidget* target = dialog.focusWidget();
  return target != nullptr ? *target : dialog;
}

inline void PressKey(QWidget& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(&KeyboardTarget(dialog), key, modifiers);
}

// Text typed where the keyboard is, as PressKey.
inline void TypeText(QWidget& dialog, const QString& text) {
  QTest::keyClicks(&KeyboardTarget(dialog), text);
}

inline TModalScript::TAction Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  return [key, modifiers](QWidget& dialog) { PressKey(dialog, key, modifiers); };
}

inline TModalScript::TAction Click(const QString& buttonName) {
  return [buttonName](QWidget& dialog) {
    auto* button = dialog.findChild<QPushButton*>(buttonName);
    if (button == nullptr) throw std::runtime_error("no button " + buttonName.toStdString());
    button->click();
  };
}

// The window manager's close box.
inline void CloseBox(QWidget& dialog) {
  dialog.close();
}

// One row of a dialog's result table: how it is answered, what it answers.
struct TAnswer {
  std::string How;
  TModalScript::TAction Act;
  int Result;
};

// The modal result of a dialog answered by act.
inline int ExecAnswered(QDialog& dialog, const TModalScript::TAction& act) {
  TModalScript script({{dialog.objectName(), act}});
  return dialog.exec();
}

// A home folder of the test's own while it lives: the documents folder of new
// collections is below it.
class TScopedHome {
 public:
  explicit TScopedHome(const QString& home) : Previous(qgetenv("HOME")) {
    QDir().mkpath(home);
    qputenv("HOME", home.toUtf8());
  }
  ~TScopedHome() { qputenv("HOME", Previous); }
  TScopedHome(const TScopedHome&) = delete;
  TScopedHome& operator=(const TScopedHome&) = delete;

 private:
  QByteArray Previous;
};

// The window's collection operations as the dialogs see them: each call
// takes the next answer (false when there is none).
class TFakeChooser : public TCollectionChooser {
 public:
  bool NewCollection() override { return Next(NewAnswers, NewCalls); }
  bool OpenCollection() override { return Next(OpenAnswers, OpenCalls); }
  std::vector<bool> NewAnswers;
  std::vector<bool> OpenAnswers;
  size_t NewCalls = 0;
  size_t OpenCalls = 0;

 private:
  static bool Next(const std::vector<bool>& answers, size_t& calls) {
    return calls < answers.size() ? answers[calls++] : (++calls, false);
  }
};

// Each answer given to a fresh dialog of the type, which takes its client
// size when shown.
template <class TDialogType>
void ExpectAnswers(const std::vector<TAnswer>& answers, QSize clientSize) {
  for (const TAnswer& a : answers) {
    TDialogType dialog(nullptr);
    EXPECT_EQ(ExecAnswered(dialog, a.Act), a.Result) << a.How;
    EXPECT_EQ(dialog.size(), clientSize) << a.How;
  }
}

// A started main window on the fixture's program folder and collection.
inline std::unique_ptr<TMainForm> StartForm(const TProgramFixture& fixture,
                                            QStringList arguments = {}) {
  if (arguments.isEmpty()) arguments << fixture.CollectionPath;
  auto form = std::make_unique<TMainForm>(arguments, fixture.ProgramFolder);
  // A click on an empty slot opens the file chooser: never the real one here.
  form->ChoosePictureFile = [](QWidget*) { return QString(); };
  form->show();
  ProcessUntil([&] { return form->StartupDone(); });
  return form;
}

inline QRgb PixelOf(QWidget& widget, QPoint at) {
  return widget.grab().toImage().pixel(at);
}

}  // namespace qv::test
