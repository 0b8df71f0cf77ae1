// The main window's construction, start-up sequence and closing.
#include "MainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ClickLabel.h"
#include "Fonts.h"
#include "Glyphs.h"
#include "Guard.h"
#include "InteractivePanel.h"
#include "ModalResults.h"
#include "Product.h"
#include "PublishDialog.h"
#include "collection/Conversions.h"

namespace qv {

namespace {

constexpr int kFormWidth = 790;
constexpr int kFormHeight = 550;
constexpr int kToolBarHeight = 75;
constexpr int kToolButtonWidth = 97;
constexpr int kToolButtonHeight = 57;
constexpr int kLoadGalleryDelayMs = 20;

// A tool bar of glyph buttons above the page, with its bottom line.
QWidget* MakeToolBar(QWidget* parent, const QString& name, QFrame*& bevel,
                     const QString& bevelName) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(name);
  bar->setFixedHeight(kToolBarHeight);
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  bevel = new QFrame(bar);
  bevel->setObjectName(bevelName);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  layout->addWidget(bevel);
  return bar;
}

QToolButton* MakeToolButton(QWidget* bar, const QString& name, const QString& caption, int x) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(caption);
  button->setGeometry(x, 8, kToolButtonWidth, kToolButtonHeight);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIcon(GlyphIcon(name));
  button->setIconSize(QSize(32, 32));
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

TMainForm::TMainForm(const QStringList& arguments, const QString& programFolder)
    : Store(this), AppVars(Store.AppVars), FProgramFolderOverride(programFolder) {
  setObjectName(QStringLiteral("MainForm"));
  PublishDialog = DefaultPublishDialog();
  setWindowTitle(QString::fromUtf8(ApplicationTitle));
  setWindowIcon(GlyphIcon(QString::fromUtf8(ApplicationTitle)));
  resize(kFormWidth, kFormHeight);
  setMinimumSize(kFormWidth, kFormHeight);
  setFont(DefaultFont(11));
  // Until a theme is applied the page keeps the colours of its controls.
  AppVars.PadColor = clNone;
  AppVars.PadHeadingColor = clNone;
  AppVars.PadHeadingBorderColor = clNone;
  AppVars.OuterBorderColor = clNone;

  TimerLoadGallery.setSingleShot(true);
  TimerLoadGallery.setInterval(kLoadGalleryDelayMs);
  connect(&TimerLoadGallery, &QTimer::timeout, this,
          [this] { Guard(this, [this] { TimerLoadGalleryTimer(); }); });

  CreateToolBars();
  CreatePage();
  const std::pair<QToolButton*, void (TMainForm::*)()> commands[] = {
      {ToolButtonNew, &TMainForm::ToolButtonNewClick},
      {ToolButtonEdit, &TMainForm::ToolButtonEditClick},
      {ToolButtonPreference, &TMainForm::ToolButtonPreferenceClick},
      {ToolButtonHelp, &TMainForm::ToolButtonHelpClick},
      {ToolButtonDonate, &TMainForm::ToolButtonDonateClick},
      {ToolButtonPublish, &TMainForm::ToolButtonPublishClick},
  };
  for (const auto& [button, handler] : commands)
    connect(button, &QToolButton::clicked, this,
            [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
  ImageLink->OnClick = [this](TClickLabel&) { RunCommand([this] { ImageLinkClick(); }); };
  connect(&Store, &TCollectionStore::PictureSlotsEmptied, this, [this] { ClearThumbnails(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(TntPanelToolBar);
  layout->addWidget(TntPanelToolBar2);
  layout->addWidget(TntScrollBox1, 1);

  TntFormCreate(arguments);
}

TMainForm::~TMainForm() {
  FDestroying = true;
  TimerLoadGallery.stop();
  // The controls go before the store and the state their handlers use.
  const QList<QWidget*> controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* control : controls) delete control;
}

void TMainForm::CreateToolBars() {
  TntPanelToolBar =
      MakeToolBar(this, QStringLiteral("TntPanelToolBar"), TntBevel1, QStringLiteral("TntBevel1"));
  struct TToolButtonPlace {
    QToolButton*& Button;
    const char* Name;
    const char* Caption;
  };
  const TToolButtonPlace buttons[] = {
      {ToolButtonNew, "ToolButtonNew", "New"},
      {ToolButtonEdit, "ToolButtonEdit", "Appearance"},
      {ToolButtonPublish, "ToolButtonPublish", "Publish"},
      {ToolButtonPublishOptions, "ToolButtonPublishOptions", "Publish Options"},
      {ToolButtonPreference, "ToolButtonPreference", "Preferences"},
      {ToolButtonHelp, "ToolButtonHelp", "Help"},
      {ToolButtonDonate, "ToolButtonDonate", "Donate"},
  };
  int x = 8;
  for (const TToolButtonPlace& b : buttons) {
    b.Button =
        MakeToolButton(TntPanelToolBar, QString::fromUtf8(b.Name), QString::fromUtf8(b.Caption), x);
    x += 104;
  }
  connect(ToolButtonPublishOptions, &QToolButton::clicked, this,
          [this] { RunCommand([this] { ToolButtonPublishOptionsClick(); }); });

  // The tool bar of the large picture view.
  TntPanelToolBar2 =
      MakeToolBar(this, QStringLiteral("TntPanelToolBar2"), TntBevel2, QStringLiteral("TntBevel2"));
  ToolButtonBack =
      MakeToolButton(TntPanelToolBar2, QStringLiteral("ToolButtonBack"), QStringLiteral("Back"), 8);
  TntPanelToolBar2->hide();
}

bool TMainForm::HasCollectionExtension(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0 || dot < path.lastIndexOf(u'/')) return false;
  return path.mid(dot).toLower() == u".qvc";
}

bool TMainForm::IsCollectionArgument(const QString& argument) {
  return argument.size() > 4 && HasCollectionExtension(argument);
}

void TMainForm::TntFormCreate(const QStringList& arguments) {
  if (!arguments.isEmpty()) CommandLineFile = arguments.first();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FFirstShowDone) return;
  FFirstShowDone = true;
  Maximise();
  // Queued behind the show, so that closing at start-up ends the event loop
  // like any later closing.
  QTimer::singleShot(0, this, [this] { TntFormShow(); });
}

void TMainForm::Maximise() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void TMainForm::RestoreAndRaise() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TMainForm::TntFormShow() {
  if (FStartupStarted || FClosed) return;
  FStartupStarted = true;
  Guard(this, [this] { RunStartupSequence(); });
  FStartupDone = true;
}

void TMainForm::RunStartupSequence() {
  ProgramFolder = FProgramFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath()
                                                   : FProgramFolderOverride;
  if (!ProgramFolder.endsWith(u'/')) ProgramFolder += u'/';
  FillingPictureText = false;
  TntPanelToolBar2->hide();
  TntImageLarge->hide();

  Store.OpenResourceContainer(ProgramFolder + ResourceContainerName);
  Store.OpenSettingsContainer(ProgramFolder + SettingsContainerName);
  Store.LoadAppSettings();
  Store.LoadConnection();
  Store.LoadThemeList();

  // Remembered as an absolute path: a relative one would name another file
  // once the program is started from another folder.
  if (IsCollectionArgument(CommandLineFile))
    AppVars.LastCollectionSFSFile = QFileInfo(CommandLineFile).absoluteFilePath();

  OpenAndShowCollection();
}

bool TMainForm::BeginClosing() {
  if (FClosed) return false;
  FClosed = true;
  TimerLoadGallery.stop();
  return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Saved now, the command's change would miss the closing saves.
  if (FCommandHolds > 0 && !FClosed) {
    FCloseHeld = true;
    event->ignore();
    return;
  }
  RunClosingSaves(false);
  event->accept();
}

void TMainForm::WriteClosingSaves() {
  // Qt ends the program right after: no message can be read, and should a
  // command still end, its close writes its change too.
  RunClosingSaves(true);
}

void TMainForm::RunClosingSaves(bool quiet) {
  if (FClosed) return;
  const auto step = [this, quiet](const auto& part) {
    if (!quiet) {
      Guard(this, part);
      return;
    }
    try {
      part();
    } catch (...) {
    }
  };
  step([this] { RunDueReload(); });
  if (FCommandHolds > 0)
    FCloseHeld = true;
  else
    BeginClosing();
  step([this] { TntFormClose(); });
}

void TMainForm::RunDueReload() {
  // The shown gallery as the last command left it in its file; a command
  // still on the stack reloads it itself.
  if (FCommandHolds > 0 || !GallerySwitchPending()) return;
  TimerLoadGallery.stop();
  LoadRequestedGallery();
}

void TMainForm::TntFormClose() {
  Store.SaveGalleryList();
  Store.SaveAppSettings();
  Store.SaveCollectionSettings();
  // With no gallery shown the slots belong to no gallery file; writing them
  // would empty the file named by a stale gallery ID.
  if (ShownGallery != nullptr) Store.ScheduleGallerySave(true);
}

int TMainForm::SelectedThumbTag() const {
  return SelectedThumb != nullptr ? SelectedThumb->Tag : 0;
}

int TMainForm::ScrollPosition() const {
  return TntScrollBox1->verticalScrollBar()->value();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The controls send their last events while they are taken apart.
  if (FDestroying) return false;
  const bool page = watched == TntScrollBox1->viewport() ||
                    watched == TntScrollBox1->verticalScrollBar() ||
                    watched == TntScrollBox1->horizontalScrollBar();
  const bool comment = watched == TntRichEditPictureComment->viewport();
  if (event->type() == QEvent::Wheel && (page || comment)) {
    Guard(this, [&] { ScrollByWheel(static_cast<QWheelEvent&>(*event), comment); });
    return true;
  }
  if (event->type() == QEvent::Resize && watched == TntScrollBox1->viewport())
    Guard(this, [this] { TntScrollBox1Resize(); });
  return QWidget::eventFilter(watched, event);
}

void TMainForm::wheelEvent(QWheelEvent* event) {
  Guard(this, [&] { ScrollByWheel(*event, false); });
  event->accept();
}

}  // namespace qv
