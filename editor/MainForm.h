#pragma once
// The main window: the page that shows the shown gallery the way its web page
// will look, on the collection store that owns every container, record and
// list for the window's whole life.
//
// The window's operations live in one file per concern: construction,
// start-up and closing (MainForm.cpp), page layout and gallery display
// (MainFormLayout.cpp), theme painting (MainFormTheme.cpp), collections and
// preferences (MainFormCollections.cpp), galleries and the Appearance dialog
// (MainFormGalleries.cpp), help, donation and the link picture
// (MainFormHelp.cpp), publishing (MainFormPublish.cpp) and its options
// (MainFormPublishOptions.cpp), picture commands (MainFormPictures.cpp) and
// the clipboard (MainFormClipboard.cpp).
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "CollectionChooser.h"
#include "Guard.h"
#include "collection/CollectionStore.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QToolButton;
class QWheelEvent;

namespace qv {

class TClickLabel;
class TInteractivePanel;
class TPaintBox;
class TPublishRun;
class TSingleFileSystem;

class TMainForm : public QWidget, public TStoreWindow, public TCollectionChooser {
 public:
  // programFolder: where the settings and resources containers lie; the
  // executable's folder when empty.  arguments: the command line without
  // the program's own name.
  explicit TMainForm(const QStringList& arguments = {}, const QString& programFolder = {});
  ~TMainForm() override;

  // --- life of the window (MainForm.cpp)
  void TntFormCreate(const QStringList& arguments);
  // The start-up sequence; runs once, from a zero timer after the first show.
  void TntFormShow();
  // The four saves of closing.
  void TntFormClose();
  // The closing saves when the program ends without closing the window (the
  // display went away); once, and never a message.  During a command they
  // are written at once, and again by a close once the command ends.  A
  // reload that is due runs first, as when the window closes.
  void WriteClosingSaves();
  // A later start of the program asked for this window.
  void RestoreAndRaise();
  // Maximised at the first show and again after each dialog.
  void Maximise();
  bool StartupDone() const { return FStartupDone; }
  static bool IsCollectionArgument(const QString& argument);
  // The extension, from the last "." of the name on, is ".qvc" in any case.
  static bool HasCollectionExtension(const QString& path);

  // --- collections and preferences (MainFormCollections.cpp)
  bool NewCollection() override;
  bool OpenCollection() override;
  // The file-missing question: mrOk when a collection was made or chosen
  // (LastCollectionSFSFile names it); anything else ends the program.  Its
  // first-start hint shows only when firstStart.
  int ShowFileMissingDialog(bool firstStart);
  // Opens the collection LastCollectionSFSFile names and shows it in its
  // theme, at its remembered gallery, picture and scroll position.  While
  // there is no file or it cannot be opened, the file-missing question is
  // asked again (after a message that names the file and says why it could
  // not be opened, which leaves it untouched); declining it closes the
  // window (false).
  bool OpenAndShowCollection();
  void ToolButtonPreferenceClick();
  // "Photo Gallery Collection.qvc" in folder (which ends in "/"), or the
  // first free "Photo Gallery Collection (N).qvc".
  static QString NewCollectionPath(const QString& folder);
  // The collection file chooser: the chosen file, "" when cancelled.  Qt's
  // own file dialog unless replaced (tests).
  std::function<QString(QWidget* parent)> ChooseCollectionFile;

  // --- galleries and the Appearance dialog (MainFormGalleries.cpp)
  void ToolButtonNewClick();
  void ToolButtonEditClick();
  // The deferred switch: a request while one is pending only replaces the
  // gallery it shows.  While a command runs it waits for the command's end.
  void RequestGallerySwitch(const std::string& galleryID);
  // A switch was requested and has not run yet (it may wait for a command).
  bool GallerySwitchPending() const { return FSwitchHeld || TimerLoadGallery.isActive(); }

  // --- commands
  // Taken by every command of the user while it runs: its dialogs run their
  // own event loops, in which a gallery switch requested just before (a
  // click queued ahead of the command) would take away the gallery and the
  // picture the command acts on.  The switch waits for the last hold to end,
  // and so does a close, so that what the command changed is saved.
  class TCommandHold {
   public:
    explicit TCommandHold(TMainForm& form) : Form(form) { ++Form.FCommandHolds; }
    ~TCommandHold() { Form.EndCommandHold(); }
    TCommandHold(const TCommandHold&) = delete;
    TCommandHold& operator=(const TCommandHold&) = delete;

   private:
    TMainForm& Form;
  };
  template <class F>
  void RunCommand(F&& command) {
    TCommandHold hold(*this);
    Guard(this, std::forward<F>(command));
  }

  // --- help, donation, link picture (MainFormHelp.cpp)
  void ToolButtonHelpClick();
  void ToolButtonDonateClick();
  void ImageLinkClick();

  // --- the store's view of the window
  void ResetThumbnails();
  // The store emptied the slots itself: the thumbnails follow.
  void ClearThumbnails();
  int SelectedThumbTag() const override;
  int ScrollPosition() const override;
  std::optional<QString> AskPictureTitle(const QString& title, const QImage& preview) override;
  void ShowStoredPicture(int slot) override;
  void SetBusy(bool busy) override;

  // --- page layout and gallery display (MainFormLayout.cpp)
  void ShowGallery(const std::string& galleryID, const std::string& thumbID);
  void LoadThumbnail(const std::string& galleryID, const std::string& slotID);
  void ShowMainPicture(const TPictureDetails* picture);
  void ShowPictureText(const TPictureDetails* picture);
  void ShowThumbToolBar(bool visible);
  void ThumbToolEditClick();
  void ThumbToolHideClick();
  void ThumbClick(TInteractivePanel& sender);
  void BuildGalleryLabels();
  void ArrangeLayout();
  void TntScrollBox1Resize();
  // The pads across a scroll box client area of this size.
  void PlacePads(int clientWidth, int clientHeight);
  void TntRichEditPictureCommentResizeRequest(int requestedHeight);
  void GalleryTitleClick(const std::string& galleryID);
  void TimerLoadGalleryTimer();
  // The switch the timer asked for, now.
  void LoadRequestedGallery();
  // One wheel turn over the page; the comment editor scrolls the page, always
  // vertically.
  void ScrollByWheel(const QWheelEvent& event, bool verticalOnly);

  // --- theme (MainFormTheme.cpp)
  void ApplyTheme(const std::string& themeID);
  // False when the file is missing or cannot be read as a picture.
  static bool LoadThemeImage(QImage& image, TSingleFileSystem* container, const std::string& path);
  // Draws image on an area W x H by direction code, clipped to the area.
  static void DrawThemeImage(QPainter& painter, const QPixmap& image, TDirection direction,
                             int width, int height);
  void PaintBoxLeftPadHeadingPaint(TPaintBox& sender, QPainter& painter);
  void PaintBoxPadPaint(TPaintBox& sender, QPainter& painter);
  void PaintBoxOuterBorderPaint(TPaintBox& sender, QPainter& painter);

  // --- picture commands (MainFormPictures.cpp).  A picture that cannot be
  // read (a file chosen or pasted, a stored image) is refused with the
  // reason and changes nothing; other errors are swallowed: no message, and
  // what was done before an error stays.
  // Wires the thumbnails, the thumbnail tool bar, the editors, the large
  // view, the shortcuts Ctrl+X, Ctrl+C, Ctrl+V and the Delete key.
  void CreatePictureCommands();
  void Thumb1MouseEnter(TInteractivePanel& sender);
  void Thumb1MouseLeave(TInteractivePanel& sender);
  // Cut, Copy and Delete enabled with a picture in the selected slot, Paste
  // with a picture on the clipboard; kept so after every change of either.
  void UpdatePictureButtons();
  // After a click on an empty slot of a loaded gallery: the paste dialog
  // when the clipboard offers a picture, else the open-picture dialog.
  void OfferPicture(bool clipboardOffers);
  void ThumbToolPictureClick();
  void ThumbToolRotateClick();
  void ThumbToolCutClick();
  void ThumbToolCopyClick();
  void ThumbToolPasteClick();
  void ThumbToolDeleteClick();
  void TntEditPictureTitleChange();
  void TntRichEditPictureCommentChange();
  // Enter in the title editor moves to the comment editor.
  void TntEditPictureTitleEnter();
  void TntLabelLargeViewClick();
  void ToolButtonBackClick();
  // Ctrl+X, Ctrl+C, Ctrl+V: routed by the focused control.
  void CutExecute();
  void CopyExecute();
  void PasteExecute();
  // The Delete key, outside the two editors: the Delete button's question.
  void TntFormKeyDown();
  void RemovePicture();
  // The main picture fitted into 180 x 120.
  QImage MakeDeletePreview() const;
  // A refusal's message box over the window, which is maximised again after.
  void Refuse(const QString& text);
  // The selected picture's stored image could not be read: its slot, title
  // and the reason.
  void RefuseUnreadablePicture(const std::exception& error);
  // The open-picture file chooser: the chosen file, "" when cancelled.  Qt's
  // own file dialog with a preview unless replaced (tests).
  std::function<QString(QWidget* parent)> ChoosePictureFile;
  QAction* ActionCut = nullptr;
  QAction* ActionCopy = nullptr;
  QAction* ActionPaste = nullptr;

  // --- the clipboard (MainFormClipboard.cpp)
  // True once the clipboard holds the selected picture in our format only.
  bool CopyPictureToClipboard();
  // True when a clipboard picture was stored; only then is the clipboard
  // emptied.
  bool PastePictureFromClipboard();
  // The clipboard's picture: our own format with its texts (ours true), else
  // another program's image.  Nothing when it holds neither, or only a clip
  // that breaks the format's rules or an image that cannot be read; why,
  // when given, then says which ("" when the clipboard offered no picture).
  std::optional<TPictureDetailsClip> ClipboardPicture(bool& ours, QString* why = nullptr) const;
  // The clipboard holds our format or an image, readable or not.
  bool ClipboardOffersPicture() const;

  // --- publishing (MainFormPublish.cpp)
  void ToolButtonPublishClick();
  // The one publish command, of the "Publish" button and of the preferences'
  // "Publish All Galleries" (which sets PublishAll first).
  void Publish();
  // Asks for the shown gallery again from its file, at the selected
  // thumbnail and the scroll position, after a run that sent something.
  void RequestShownGalleryReload();
  // The publish dialog: performs the run while it is shown and answers
  // whether a gallery was sent.  Until that dialog exists nothing is sent.
  std::function<bool(TMainForm&, TPublishRun&)> PublishDialog;

  // --- publish options (MainFormPublishOptions.cpp)
  void ToolButtonPublishOptionsClick();

  // --- state
  QString CommandLineFile;
  QString ProgramFolder;
  bool GalleryReady = false;
  // Containers, state record, connection, lists and picture slots.
  TCollectionStore Store;
  TAppVars& AppVars;
  TInteractivePanel* SelectedThumb = nullptr;
  TPictureDetails* SelectedPicture = nullptr;
  TGalleryDetails* ShownGallery = nullptr;
  bool FillingPictureText = false;
  int MinOuterBorderHeight = 680;
  // The applied theme's images, decoded once; null when the area has none.
  QPixmap PadImage;
  QPixmap OuterBorderImage;
  QPixmap PadHeadingImage;
  QTimer TimerLoadGallery;
  // The gallery the deferred switch shows: IDs stay text.
  std::string TimerLoadGalleryTag;

  // --- controls, owned by their parents
  QWidget* TntPanelToolBar = nullptr;
  QFrame* TntBevel1 = nullptr;
  QToolButton* ToolButtonNew = nullptr;
  QToolButton* ToolButtonEdit = nullptr;
  QToolButton* ToolButtonPublish = nullptr;
  QToolButton* ToolButtonPublishOptions = nullptr;
  QToolButton* ToolButtonPreference = nullptr;
  QToolButton* ToolButtonHelp = nullptr;
  QToolButton* ToolButtonDonate = nullptr;
  QWidget* TntPanelToolBar2 = nullptr;
  QFrame* TntBevel2 = nullptr;
  QToolButton* ToolButtonBack = nullptr;
  QScrollArea* TntScrollBox1 = nullptr;
  QWidget* ScrollBoxPage = nullptr;
  QWidget* PanelOuterBorder = nullptr;
  TPaintBox* PaintBoxOuterBorder = nullptr;
  TInteractivePanel* PanelLeftPad = nullptr;
  TPaintBox* PaintBoxLeftPad = nullptr;
  TPaintBox* PaintBoxLeftPadHeading = nullptr;
  TClickLabel* LabelLeftPadHeading = nullptr;
  std::array<TInteractivePanel*, 10> Thumbs{};
  std::array<QLabel*, 10> ThumbImages{};
  TInteractivePanel* PanelMainPicture = nullptr;
  QLabel* TntImageMain = nullptr;
  QLineEdit* TntEditPictureTitle = nullptr;
  QTextEdit* TntRichEditPictureComment = nullptr;
  TClickLabel* TntLabelLargeView = nullptr;
  QFrame* PanelThumbToolBar = nullptr;
  QPushButton* ThumbToolEdit = nullptr;
  QPushButton* ThumbToolHide = nullptr;
  QPushButton* ThumbToolPicture = nullptr;
  QPushButton* ThumbToolRotate = nullptr;
  QPushButton* ThumbToolCut = nullptr;
  QPushButton* ThumbToolCopy = nullptr;
  QPushButton* ThumbToolPaste = nullptr;
  QPushButton* ThumbToolDelete = nullptr;
  QLabel* TntStaticTextMouseOver = nullptr;
  TInteractivePanel* PanelRightPad = nullptr;
  TPaintBox* PaintBoxRightPad = nullptr;
  TPaintBox* PaintBoxRightPadHeading = nullptr;
  TClickLabel* LabelRightPadHeading = nullptr;
  TClickLabel* ImageLink = nullptr;
  QLabel* TntImageLarge = nullptr;
  // Made by BuildGalleryLabels: the marker of the shown gallery, then one
  // label per gallery that is not removed.
  std::vector<TClickLabel*> GalleryLabels;

  // --- page geometry
  static constexpr int kLeftPadWidth = 555;
  static constexpr int kRightPadWidth = 200;
  static constexpr int kMinOuterBorderHeight = 680;
  static QRect ThumbRect(int tag, int headingBottom, bool selected);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateToolBars();
  void CreatePage();
  void RunStartupSequence();
  // Both pads as high as the higher one needs, the outer border at least
  // as high as both.
  void EqualisePads(int leftPadHeight);
  void ShowEmptyState();
  // The load of a gallery failed: the empty state, and the error that says
  // which gallery could not be read.
  [[noreturn]] void FailGalleryLoad(const std::string& galleryID, const QString& error);
  // The title editor's limit, never below the length of the text it holds.
  void FitTitleMaxLength(qsizetype length);
  int HeadingBottom() const;
  void ClearPicture(QLabel& image);
  // The collection is about to close: nothing of it counts as shown.
  void ForgetShownGallery();
  void EndCommandHold();
  // False when the window is already closing: the closing saves run once.
  bool BeginClosing();
  // The closing path of a close and of an end without one (quiet: errors
  // are swallowed, not shown): the due reload, then the closing saves.
  void RunClosingSaves(bool quiet);
  // The switch that is due, at once, unless a command is on the stack.
  void RunDueReload();

  bool FFirstShowDone = false;
  bool FStartupStarted = false;
  bool FStartupDone = false;
  bool FClosed = false;
  bool FDestroying = false;
  int FCommandHolds = 0;
  // A gallery switch came due while a command held it.
  bool FSwitchHeld = false;
  // A close came while a command held the window.
  bool FCloseHeld = false;
  QString FProgramFolderOverride;
  // Wheel units not yet turned into a 40-pixel step, per direction.
  int FWheelRestVertical = 0;
  int FWheelRestHorizontal = 0;
};

}  // namespace qv
