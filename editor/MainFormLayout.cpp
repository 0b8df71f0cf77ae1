// The main window's page: its controls and geometry, the display of the
// shown gallery and the mouse wheel.
#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "ClickLabel.h"
#include "Colors.h"
#include "Fonts.h"
#include "Glyphs.h"
#include "Guard.h"
#include "InteractivePanel.h"
#include "MainForm.h"
#include "PaintBox.h"
#include "Product.h"
#include "StoredPicture.h"
#include "collection/Conversions.h"

namespace qv {

namespace {

// Widths and heights in pixels for the fixed parts of the page; the main picture box is as wide as
// the left heading box.
constexpr int kHeadingWidth = 545;
constexpr int kRightHeadingWidth = 190;
constexpr int kMainPictureWidth = 545;
constexpr int kMainPictureHeight = 364;
constexpr int kEditorWidth = 468;
constexpr int kCommentMinHeight = 48;
constexpr int kGalleryLabelWidth = 165;
// One notch of a standard mouse wheel in Qt's angleDelta units (eighths of a degree); each whole
// notch scrolls kWheelStep pixels.
constexpr int kWheelUnit = 120;
constexpr int kWheelStep = 40;
// A gallery switched to by a click opens at its first slot.
const std::string kFirstThumbID = "1";
// Shown in the disabled title editor whenever no picture is in view.
const QString kNoPictureTitle = QStringLiteral("- please add picture first -");
// Typing stops here; a longer title stored before is shown and kept whole.
constexpr int kTitleMaxLength = 50;
// %1 takes the gallery title, or its ID when the title is empty; %2 takes the error text.
const QString kGalleryUnreadable = QStringLiteral("The gallery \"%1\" could not be read: %2");
const QString kUnexpectedError = QStringLiteral("An unexpected error occurred.");

// Builds a pad panel that does not react to the mouse. All three states are white with white
// borders, so hovering or disabling never changes its look. The height given here only holds until
// EqualisePads gives both pads the same height.
TInteractivePanel* MakePad(QWidget* parent, const QString& name, int width) {
  auto* pad = new TInteractivePanel(parent);
  pad->setObjectName(name);
  pad->SetInteractive(false);
  pad->SetShape(TInteractiveShape::ishapeRect);
  for (TInteractiveState* state :
       {&pad->StateNormal(), &pad->StateDisabled(), &pad->StateMouseOver()}) {
    state->SetColor(clWhite);
    state->SetBorderColor(clWhite);
  }
  pad->SetColor(clWhite);
  pad->resize(width, TMainForm::kMinOuterBorderHeight - 50);
  return pad;
}

// The label becomes the panel's client control and shows its picture centred; ClearPicture empties
// it by setting a null pixmap.
QLabel* MakePicture(TInteractivePanel* panel, const QString& name) {
  auto* image = new QLabel(panel);
  image->setObjectName(name);
  image->setAlignment(Qt::AlignCenter);
  // Clicks reach the panel.
  image->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel->SetClientControl(image);
  return image;
}

// Headings start one line high (22 pixels) at y 5; callers run FitHeight once the text is known,
// so long text wraps onto more lines.
TClickLabel* MakeHeading(QWidget* parent, const QString& name, int x, int width) {
  auto* label = new TClickLabel(parent);
  label->setObjectName(name);
  label->setFont(VerdanaFont(18, true));
  label->setWordWrap(true);
  label->setGeometry(x, 5, width, 22);
  return label;
}

// Bottom edge in the parent's coordinates, used to stack widgets below one another.
int Bottom(const QWidget* w) {
  return w->y() + w->height();
}

}  // namespace

// Slots sit in two rows of five, 110 pixels apart. Row one starts 5 pixels below the heading and
// row two 80 pixels below it, which leaves 5 pixels between the 70-pixel rows. Example: tag 7 with
// headingBottom 31 is column 1, so the rectangle is 115,111,105,70. Selected, it grows 2 pixels on
// each side to 113,109,109,74, making room for the thicker border. Tags run from 1 to 10.
QRect TMainForm::ThumbRect(int tag, int headingBottom, bool selected) {
  const int x = ((tag - 1) % 5) * 110 + 5;
  const int y = headingBottom + (tag <= 5 ? 5 : 80);
  if (selected) return {x - 2, y - 2, 109, 74};
  return {x, y, 105, 70};
}

// The thumbnails hang below the heading box, whose height follows the wrapped heading text.
int TMainForm::HeadingBottom() const {
  return Bottom(PaintBoxLeftPadHeading);
}

void TMainForm::ClearPicture(QLabel& image) {
  image.setPixmap(QPixmap());
}

// Builds the whole widget tree once. The scroll area does not resize the page widget, so PlacePads
// sets its size. The geometry given here is only a starting layout, which ArrangeLayout recomputes
// at the end.
void TMainForm::CreatePage() {
  TntScrollBox1 = new QScrollArea(this);
  TntScrollBox1->setObjectName(QStringLiteral("TntScrollBox1"));
  TntScrollBox1->setFrameShape(QFrame::NoFrame);
  TntScrollBox1->setWidgetResizable(false);
  TntScrollBox1->viewport()->setAutoFillBackground(true);
  SetWidgetColor(*TntScrollBox1->viewport(), QPalette::Window, clWhite);
  ScrollBoxPage = new QWidget;
  ScrollBoxPage->setObjectName(QStringLiteral("ScrollBoxPage"));
  TntScrollBox1->setWidget(ScrollBoxPage);
  // The page's own wheel rules and layout; QScrollArea's steps are not used.
  TntScrollBox1->viewport()->installEventFilter(this);
  TntScrollBox1->verticalScrollBar()->installEventFilter(this);
  TntScrollBox1->horizontalScrollBar()->installEventFilter(this);

  PanelOuterBorder = new QWidget(ScrollBoxPage);
  PanelOuterBorder->setObjectName(QStringLiteral("PanelOuterBorder"));
  PanelOuterBorder->setAutoFillBackground(true);
  SetWidgetColor(*PanelOuterBorder, QPalette::Window, clWhite);
  PaintBoxOuterBorder = new TPaintBox(PanelOuterBorder, true);
  PaintBoxOuterBorder->setObjectName(QStringLiteral("PaintBoxOuterBorder"));
  PaintBoxOuterBorder->OnPaint = [this](TPaintBox& box, QPainter& p) {
    PaintBoxOuterBorderPaint(box, p);
  };

  // --- left pad: heading, thumbnails, main picture and texts
  PanelLeftPad = MakePad(PanelOuterBorder, QStringLiteral("PanelLeftPad"), kLeftPadWidth);
  // Only the y stays: PlacePads centres the pads horizontally.
  PanelLeftPad->move(5, 5);
  PaintBoxLeftPad = new TPaintBox(PanelLeftPad, true);
  PaintBoxLeftPad->setObjectName(QStringLiteral("PaintBoxLeftPad"));
  PaintBoxLeftPad->OnPaint = [this](TPaintBox& box, QPainter& p) { PaintBoxPadPaint(box, p); };
  PaintBoxLeftPadHeading = new TPaintBox(PanelLeftPad);
  PaintBoxLeftPadHeading->setObjectName(QStringLiteral("PaintBoxLeftPadHeading"));
  // Stays 30 pixels high until ArrangeLayout fits it to the heading label plus 8.
  PaintBoxLeftPadHeading->setGeometry(5, 1, kHeadingWidth, 30);
  PaintBoxLeftPadHeading->OnPaint = [this](TPaintBox& box, QPainter& p) {
    PaintBoxLeftPadHeadingPaint(box, p);
  };
  LabelLeftPadHeading = MakeHeading(PanelLeftPad, QStringLiteral("LabelLeftPadHeading"), 7, 541);

  // Ten slots with Tag 1 to 10, stored at index Tag - 1 in Thumbs and ThumbImages; ThumbClick and
  // the store's picture slots rely on that mapping. The fill is grey in every state, so only the
  // border reacts to the mouse: blue normally, red under the mouse.
  for (int t = 1; t <= 10; ++t) {
    auto* thumb = new TInteractivePanel(PanelLeftPad);
    thumb->setObjectName(QStringLiteral("Thumb%1").arg(t));
    thumb->Tag = t;
    thumb->SetShape(TInteractiveShape::ishapeRect);
    thumb->SetBorderWidth(1);
    thumb->SetColor(kPictureGrey);
    for (TInteractiveState* state :
         {&thumb->StateNormal(), &thumb->StateDisabled(), &thumb->StateMouseOver()})
      state->SetColor(kPictureGrey);
    thumb->StateNormal().SetBorderColor(clBlue);
    thumb->StateMouseOver().SetBorderColor(clRed);
    // The size limits leave room for the selected rectangle of 109 by 74.
    thumb->setMinimumSize(105, 70);
    thumb->setMaximumSize(111, 76);
    thumb->setFocusPolicy(Qt::ClickFocus);
    // 31 is the bottom of the heading box as first set up (y 1, height 30).
    thumb->setGeometry(ThumbRect(t, 31, false));
    // Clicks run through RunCommand, with the clicked panel as sender.
    thumb->OnClick = [this](TInteractivePanel& sender) { RunCommand([&] { ThumbClick(sender); }); };
    Thumbs[static_cast<size_t>(t - 1)] = thumb;
    ThumbImages[static_cast<size_t>(t - 1)] =
        MakePicture(thumb, QStringLiteral("TntImageT%1").arg(t));
  }

  PanelMainPicture = new TInteractivePanel(PanelLeftPad);
  PanelMainPicture->setObjectName(QStringLiteral("PanelMainPicture"));
  PanelMainPicture->SetInteractive(false);
  PanelMainPicture->SetShape(TInteractiveShape::ishapeRect);
  PanelMainPicture->SetBorderWidth(1);
  PanelMainPicture->SetColor(kPictureGrey);
  PanelMainPicture->StateNormal().SetColor(kPictureGrey);
  PanelMainPicture->StateNormal().SetBorderColor(clGray);
  // y 186 is the bottom of the second thumbnail row (31 + 80 + 70) plus 5, the same gap that
  // ArrangeLayout keeps.
  PanelMainPicture->setGeometry(5, 186, kMainPictureWidth, kMainPictureHeight);
  TntImageMain = MakePicture(PanelMainPicture, QStringLiteral("TntImageMain"));

  TntEditPictureTitle = new QLineEdit(PanelLeftPad);
  TntEditPictureTitle->setObjectName(QStringLiteral("TntEditPictureTitle"));
  // 555 is the main picture's bottom (186 + 364) plus 5; the comment editor below starts at 579,
  // the title's bottom.
  TntEditPictureTitle->setGeometry(5, 555, kEditorWidth, 24);
  TntEditPictureTitle->setFont(VerdanaFont(13, true));
  TntEditPictureTitle->setMaxLength(kTitleMaxLength);
  SetWidgetColor(*TntEditPictureTitle, QPalette::Base, clWhite);

  TntRichEditPictureComment = new QTextEdit(PanelLeftPad);
  TntRichEditPictureComment->setObjectName(QStringLiteral("TntRichEditPictureComment"));
  TntRichEditPictureComment->setGeometry(5, 579, kEditorWidth, kCommentMinHeight);
  TntRichEditPictureComment->setFont(DefaultFont(11));
  TntRichEditPictureComment->setAcceptRichText(false);
  // With scroll bars off, the editor grows to fit its text and the page scrolls instead.
  TntRichEditPictureComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TntRichEditPictureComment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SetWidgetColor(*TntRichEditPictureComment, QPalette::Base, clWhite);
  // Its wheel events also pass through this form's event filter.
  TntRichEditPictureComment->viewport()->installEventFilter(this);
  // Whenever the laid-out comment text changes height, the editor is asked to take that height.
  // Example: a document 40.4 pixels high with a margin of 4 asks for ceil(32.4) = 33, which the
  // resize request turns into max(48, 43) = 48.
  connect(TntRichEditPictureComment->document()->documentLayout(),
          &QAbstractTextDocumentLayout::documentSizeChanged, this, [this](const QSizeF& size) {
            // No relayout once the form is being destroyed.
            if (FDestroying) return;
            const qreal margin = TntRichEditPictureComment->document()->documentMargin();
            const int requested = static_cast<int>(std::ceil(size.height() - 2 * margin));
            Guard(this, [&] { TntRichEditPictureCommentResizeRequest(requested); });
          });

  TntLabelLargeView = new TClickLabel(PanelLeftPad);
  TntLabelLargeView->setObjectName(QStringLiteral("TntLabelLargeView"));
  TntLabelLargeView->setFont(VerdanaFont(11, false, true));
  TntLabelLargeView->setText(QStringLiteral("Large View"));
  TntLabelLargeView->adjustSize();
  // x 481 sits just right of the 468-wide title editor at x 5; ArrangeLayout keeps the label level
  // with the title.
  TntLabelLargeView->move(481, 555);

  PanelThumbToolBar = new QFrame(PanelLeftPad);
  PanelThumbToolBar->setObjectName(QStringLiteral("PanelThumbToolBar"));
  PanelThumbToolBar->setFrameShape(QFrame::Panel);
  PanelThumbToolBar->setFrameShadow(QFrame::Raised);
  PanelThumbToolBar->setAutoFillBackground(true);
  // Its own face, not the theme colour the page passes on to its children.
  SetWidgetColor(*PanelThumbToolBar, QPalette::Window, clBtnFace);
  // Sits one pixel inside the main picture panel at 5,186, so the bar covers the picture's
  // top-left corner. This compact size fits only the Edit button; ShowThumbToolBar widens the bar
  // in edit mode.
  PanelThumbToolBar->setGeometry(6, 187, 112, 40);
  // Holds a reference to the form's button pointer, so the loop below fills the member fields
  // themselves.
  struct TThumbToolPlace {
    QPushButton*& Button;
    const char* Name;
    const char* Caption;
    int X;
    int Y;
  };
  // Buttons sit on a 104-pixel grid. In edit mode the bar is 426 by 104, which holds the rightmost
  // button (320 + 97) and the lowest row (72 + 25).
  const TThumbToolPlace tools[] = {
      {ThumbToolEdit, "ThumbToolEdit", "Edit >>", 8, 8},
      {ThumbToolHide, "ThumbToolHide", "<< Hide", 112, 8},
      {ThumbToolPicture, "ThumbToolPicture", "Picture", 8, 40},
      {ThumbToolRotate, "ThumbToolRotate", "Rotate", 112, 40},
      {ThumbToolCut, "ThumbToolCut", "Cut", 8, 72},
      {ThumbToolCopy, "ThumbToolCopy", "Copy", 112, 72},
      {ThumbToolPaste, "ThumbToolPaste", "Paste", 216, 72},
      {ThumbToolDelete, "ThumbToolDelete", "Delete", 320, 72},
  };
  for (const TThumbToolPlace& t : tools) {
    t.Button = new QPushButton(QString::fromUtf8(t.Caption), PanelThumbToolBar);
    t.Button->setObjectName(QString::fromUtf8(t.Name));
    t.Button->setGeometry(t.X, t.Y, 97, 25);
    // Clicking a button leaves the focus where it was, in an editor or on a thumbnail.
    t.Button->setFocusPolicy(Qt::NoFocus);
  }
  // Edit and Hide only switch AppVars.EditMode and resize the bar, each wrapped by Guard.
  connect(ThumbToolEdit, &QPushButton::clicked, this,
          [this] { Guard(this, [this] { ThumbToolEditClick(); }); });
  connect(ThumbToolHide, &QPushButton::clicked, this,
          [this] { Guard(this, [this] { ThumbToolHideClick(); }); });
  // Hidden until a thumbnail is clicked.
  PanelThumbToolBar->hide();

  // Starts hidden, ignores the mouse and is disabled, so it never takes clicks from the slot
  // beneath it.
  TntStaticTextMouseOver = new QLabel(QStringLiteral("Add picture"), PanelLeftPad);
  TntStaticTextMouseOver->setObjectName(QStringLiteral("TntStaticTextMouseOver"));
  TntStaticTextMouseOver->setTextFormat(Qt::PlainText);
  TntStaticTextMouseOver->setAlignment(Qt::AlignCenter);
  TntStaticTextMouseOver->setWordWrap(true);
  TntStaticTextMouseOver->setFont(VerdanaFont(13, true));
  TntStaticTextMouseOver->setAutoFillBackground(true);
  SetWidgetColor(*TntStaticTextMouseOver, QPalette::Window, kPictureGrey);
  TntStaticTextMouseOver->resize(75, 34);
  TntStaticTextMouseOver->setAttribute(Qt::WA_TransparentForMouseEvents);
  TntStaticTextMouseOver->setEnabled(false);
  TntStaticTextMouseOver->hide();

  // --- right pad: heading, gallery labels and the link picture
  PanelRightPad = MakePad(PanelOuterBorder, QStringLiteral("PanelRightPad"), kRightPadWidth);
  PanelRightPad->move(561, 5);
  PaintBoxRightPad = new TPaintBox(PanelRightPad, true);
  PaintBoxRightPad->setObjectName(QStringLiteral("PaintBoxRightPad"));
  PaintBoxRightPad->OnPaint = [this](TPaintBox& box, QPainter& p) { PaintBoxPadPaint(box, p); };
  PaintBoxRightPadHeading = new TPaintBox(PanelRightPad);
  PaintBoxRightPadHeading->setObjectName(QStringLiteral("PaintBoxRightPadHeading"));
  PaintBoxRightPadHeading->setGeometry(5, 1, kRightHeadingWidth, 30);
  PaintBoxRightPadHeading->OnPaint = [this](TPaintBox& box, QPainter& p) {
    // Painted like the left heading, so both headings look alike.
    PaintBoxLeftPadHeadingPaint(box, p);
  };
  LabelRightPadHeading = MakeHeading(PanelRightPad, QStringLiteral("LabelRightPadHeading"), 7, 186);
  LabelRightPadHeading->setText(QStringLiteral("Photo Galleries"));
  // Fixed text: its box is sized now, so that the gallery labels start below it.
  LabelRightPadHeading->FitHeight();
  // The heading box is the label's height plus 8, as ArrangeLayout does for the left heading.
  PaintBoxRightPadHeading->resize(kRightHeadingWidth, LabelRightPadHeading->height() + 8);

  ImageLink = new TClickLabel(PanelRightPad);
  ImageLink->setObjectName(QStringLiteral("ImageLink"));
  const QPixmap link = GlyphPixmap(QStringLiteral("ImageLink"));
  ImageLink->setPixmap(link);
  // Falls back to 178 by 40 when the glyph has no pixmap, so placing the link and EqualisePads
  // still have a size to work with.
  ImageLink->resize(link.isNull() ? QSize(178, 40) : link.size());
  // Only BuildGalleryLabels shows it, and only when AppVars.ShowLink is set.
  ImageLink->hide();

  // A child of the page itself, not of a pad; while it is visible, PlacePads leaves the page's
  // size alone.
  TntImageLarge = new QLabel(ScrollBoxPage);
  TntImageLarge->setObjectName(QStringLiteral("TntImageLarge"));
  TntImageLarge->hide();

  // The heading must have its height before ArrangeLayout works out where the thumbnails go.
  LabelLeftPadHeading->FitHeight();
  ArrangeLayout();
  CreatePictureCommands();
}

// ---------------------------------------------------------------------------
// Gallery display

void TMainForm::ResetThumbnails() {
  // Empties the store's slots first, then the view.
  Store.ResetPictureSlots();
  ClearThumbnails();
}

// Puts every slot back in its unselected place with a thin border, and drops its picture and
// tooltip. Both the selected slot and the selected picture are forgotten before the buttons are
// updated.
void TMainForm::ClearThumbnails() {
  const int headingBottom = HeadingBottom();
  for (int t = 1; t <= 10; ++t) {
    TInteractivePanel* thumb = Thumbs[static_cast<size_t>(t - 1)];
    ClearPicture(*ThumbImages[static_cast<size_t>(t - 1)]);
    thumb->setGeometry(ThumbRect(t, headingBottom, false));
    thumb->SetBorderWidth(1);
    thumb->setToolTip(QString());
  }
  ClearPicture(*TntImageMain);
  SelectedThumb = nullptr;
  // The picture records are gone with the slots.
  SelectedPicture = nullptr;
  UpdatePictureButtons();
}

// Loads a gallery and shows it. The store loads it, a thumbnail is read for each filled slot, the
// right pad is rebuilt with this gallery marked, and one slot is selected. GalleryReady stays
// false throughout, so the selecting click made here never offers a picture. A failed load throws
// through FailGalleryLoad and leaves GalleryReady false.
void TMainForm::ShowGallery(const std::string& galleryID, const std::string& thumbID) {
  GalleryReady = false;
  // Nothing counts as shown until the gallery is loaded: a failed load must
  // not leave the slots to be saved under another gallery's ID.
  ShownGallery = nullptr;
  std::string id = galleryID;
  if (Store.GalleryList.Find(id) == nullptr) {
    // An ID not in the list (a damaged file, a stale setting) shows the
    // first gallery that is not removed.
    id.clear();
    // Takes the first entry in list order that has details and is not removed.
    for (int i = 0; i < Store.GalleryList.Count() && id.empty(); ++i) {
      const TGalleryDetails* g = Store.GalleryList.Objects(i);
      if (g != nullptr && !g->Removed) id = Store.GalleryList.Strings(i);
    }
    // With no gallery left to show, an empty page counts as ready.
    if (id.empty()) {
      ShowEmptyState();
      GalleryReady = true;
      return;
    }
  }

  try {
    Store.LoadShownGallery(id);
  } catch (const std::exception& error) {
    // FailGalleryLoad always throws, so the lines below run only after a successful load.
    FailGalleryLoad(id, QString::fromUtf8(error.what()));
  } catch (...) {
    FailGalleryLoad(id, kUnexpectedError);
  }
  // Each filled slot's thumbnail file is found by the picture's ID, which LoadThumbnail reads as a
  // slot number.
  for (int k = 0; k < Store.PictureSlots.Count(); ++k)
    if (const TPictureDetails* picture = Store.PictureSlots.Items(k))
      LoadThumbnail(id, picture->ID);
  ShownGallery = Store.GalleryList.Find(id);
  // ShowEmptyState may have disabled them before.
  for (TInteractivePanel* thumb : Thumbs) thumb->setEnabled(true);
  // Runs after ShownGallery is set, so the right pad marks this gallery and sets the heading and
  // the window caption.
  BuildGalleryLabels();

  // A numeric slot ID from 1 to 10 selects that slot, and any other number such as "0" or "11"
  // selects none. Text that is not a number selects the first slot.
  if (const auto tag = TryStrToInt(thumbID)) {
    if (*tag >= 1 && *tag <= 10) SelectedThumb = Thumbs[static_cast<size_t>(*tag - 1)];
  } else {
    SelectedThumb = Thumbs[0];
  }
  if (SelectedThumb != nullptr) {
    ThumbClick(*SelectedThumb);
  } else {
    // No slot in view: nothing may be edited.
    SelectedPicture = nullptr;
    ShowMainPicture(nullptr);
    ShowPictureText(nullptr);
  }
  GalleryReady = true;
}

// Always ends by throwing a std::runtime_error whose text names the gallery by its title, or by
// its ID when the title is empty.
void TMainForm::FailGalleryLoad(const std::string& galleryID, const QString& error) {
  // Nothing of that gallery, nor of the one shown before, stays in view.
  // GalleryReady stays false: the load did not finish.
  ShowEmptyState();
  const TGalleryDetails* g = Store.GalleryList.Find(galleryID);
  const QString name = g != nullptr && !g->Title().isEmpty() ? g->Title() : From8Bit(galleryID);
  throw std::runtime_error(kGalleryUnreadable.arg(name, error).toStdString());
}

// Shows a page with no gallery: cleared and disabled thumbnails, a hidden tool bar, disabled
// editors, the collection title as the heading and the plain application title as the caption.
void TMainForm::ShowEmptyState() {
  ResetThumbnails();
  for (TInteractivePanel* thumb : Thumbs) thumb->setEnabled(false);
  PanelThumbToolBar->hide();
  ShowMainPicture(nullptr);
  ShowPictureText(nullptr);
  LabelLeftPadHeading->setText(AppVars.CollectionTitle);
  setWindowTitle(QString::fromUtf8(ApplicationTitle));
  BuildGalleryLabels();
}

// Reads a slot's thumbnail from the collection container; slot IDs outside 1 to 10 are ignored.
// Example: gallery "3" and slot "7" read "\qvl_3_7t.jpg" into the seventh slot.
void TMainForm::LoadThumbnail(const std::string& galleryID, const std::string& slotID) {
  const auto slot = TryStrToInt(slotID);
  if (!slot || *slot < 1 || *slot > 10) return;
  QImage image;
  // A damaged thumbnail is skipped like a missing one.
  if (LoadStoredPicture(image, Store.CollectionContainer.get(),
                        "\\qvl_" + galleryID + "_" + slotID + "t.jpg"))
    ThumbImages[static_cast<size_t>(*slot - 1)]->setPixmap(QPixmap::fromImage(image));
}

// Hides the main picture when no slot is selected or the slot is empty. Otherwise it reads the
// "m.jpg" file named by AppVars.LastGalleryID and the picture's ID.
void TMainForm::ShowMainPicture(const TPictureDetails* picture) {
  if (SelectedThumb == nullptr || picture == nullptr) {
    TntImageMain->hide();
    return;
  }
  // A missing or unreadable picture shows the slot empty, not the last one.
  ClearPicture(*TntImageMain);
  QImage image;
  if (LoadStoredPicture(image, Store.CollectionContainer.get(),
                        "\\qvl_" + AppVars.LastGalleryID + "_" + picture->ID + "m.jpg"))
    TntImageMain->setPixmap(QPixmap::fromImage(image));
  TntImageMain->show();
}

// FillingPictureText is set while the editors are filled, so the comment editor's resize requests
// do not scroll the page to it.
void TMainForm::ShowPictureText(const TPictureDetails* picture) {
  FillingPictureText = true;
  if (SelectedThumb != nullptr && picture != nullptr) {
    // The limit is widened first, because setText would otherwise cut a longer stored title.
    FitTitleMaxLength(picture->Title().size());
    TntEditPictureTitle->setText(picture->Title());
    QString comment = picture->Comment();
    // Stored comments may use CRLF line ends; the plain-text editor gets LF only.
    comment.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    TntRichEditPictureComment->setPlainText(comment);
    TntEditPictureTitle->setEnabled(true);
    TntRichEditPictureComment->setEnabled(true);
    SetWidgetColor(*TntEditPictureTitle, QPalette::Base, AppVars.PadColor);
    FillingPictureText = false;
  } else {
    TntEditPictureTitle->setText(kNoPictureTitle);
    TntRichEditPictureComment->clear();
    TntEditPictureTitle->setEnabled(false);
    TntRichEditPictureComment->setEnabled(false);
    SetWidgetColor(*TntEditPictureTitle, QPalette::Base, clBtnFace);
    // Stays set until a picture is shown again: the changes were the program's.
  }
}

// Example: a 62-character stored title raises the limit to 62, while a 30-character one keeps it
// at 50.
void TMainForm::FitTitleMaxLength(qsizetype length) {
  // QLineEdit cuts the text set into it to its maximum length.
  TntEditPictureTitle->setMaxLength(static_cast<int>(std::max<qsizetype>(kTitleMaxLength, length)));
}

// Sizes the bar by AppVars.EditMode: 112 by 40 shows only Edit, and 426 by 104 shows all eight
// buttons. Edit is disabled while already in edit mode. Raising the bar keeps it above the main
// picture.
void TMainForm::ShowThumbToolBar(bool visible) {
  if (AppVars.EditMode)
    PanelThumbToolBar->resize(426, 104);
  else
    PanelThumbToolBar->resize(112, 40);
  PanelThumbToolBar->update();
  ThumbToolEdit->setEnabled(!AppVars.EditMode);
  PanelThumbToolBar->setVisible(visible);
  PanelThumbToolBar->raise();
}

// Both handlers keep the bar visible; only its size and the Edit button change.
void TMainForm::ThumbToolEditClick() {
  AppVars.EditMode = true;
  ShowThumbToolBar(true);
}

void TMainForm::ThumbToolHideClick() {
  AppVars.EditMode = false;
  ShowThumbToolBar(true);
}

// Selects a slot. The earlier selection shrinks back, this one grows with a 3-pixel border, and
// the picture in store slot Tag - 1 (null when empty) fills the main picture and the editors.
// Disabled slots, as in the empty state, are ignored.
void TMainForm::ThumbClick(TInteractivePanel& sender) {
  if (!sender.isEnabled()) return;
  sender.setFocus(Qt::MouseFocusReason);
  const int headingBottom = HeadingBottom();
  if (SelectedThumb != nullptr && SelectedThumb != &sender) {
    SelectedThumb->setGeometry(ThumbRect(SelectedThumb->Tag, headingBottom, false));
    SelectedThumb->SetBorderWidth(1);
  }
  SelectedThumb = &sender;
  sender.setGeometry(ThumbRect(sender.Tag, headingBottom, true));
  sender.SetBorderWidth(3);
  ShowThumbToolBar(true);
  SelectedPicture = Store.PictureSlots.Items(sender.Tag - 1);
  UpdatePictureButtons();
  ShowMainPicture(SelectedPicture);
  ShowPictureText(SelectedPicture);
  // The display's own clicks come before the gallery is ready: only a
  // user's click on an empty slot offers a picture.
  if (SelectedPicture == nullptr && GalleryReady) OfferPicture(ClipboardOffersPicture());
}

// Rebuilds the right pad's labels from scratch, stacking each non-removed gallery 5 pixels below
// the one before, starting under the heading. The shown gallery gets TextColor, a ">>" marker to
// its left and no click handler, and it sets the left heading and the window caption. The other
// galleries use LinkColor and switch to their gallery on click.
void TMainForm::BuildGalleryLabels() {
  // Deletes the marker as well, since it is kept in GalleryLabels too.
  for (TClickLabel* label : GalleryLabels) delete label;
  GalleryLabels.clear();
  int previousBottom = Bottom(PaintBoxRightPadHeading);
  for (int i = 0; i < Store.GalleryList.Count(); ++i) {
    const TGalleryDetails* g = Store.GalleryList.Objects(i);
    if (g == nullptr || g->Removed) continue;
    // The ID stays text: "007" and damaged IDs name their own gallery.
    const std::string id = Store.GalleryList.Strings(i);
    // After a failed load no gallery is shown, whatever LastGalleryID says.
    const bool shown = g == ShownGallery;
    auto* label = new TClickLabel(PanelRightPad);
    label->setObjectName(QStringLiteral("GalleryLabel_") + From8Bit(id));
    label->setWordWrap(true);
    label->setFont(VerdanaFont(kPixels8pt, shown, !shown));
    if (shown) {
      SetWidgetColor(*label, QPalette::WindowText, AppVars.TextColor);
      auto* marker = new TClickLabel(PanelRightPad);
      marker->setObjectName(QStringLiteral("GalleryMarker"));
      marker->setFont(DefaultFont(kPixels7pt, true));
      SetWidgetColor(*marker, QPalette::WindowText, AppVars.TextColor);
      marker->setText(QStringLiteral(">>"));
      marker->adjustSize();
      marker->move(5, previousBottom + 5);
      marker->show();
      GalleryLabels.push_back(marker);

      QString heading = g->Title();
      // Example: collection "Trips" and gallery "Alps" give the heading "Trips: Alps"; without a
      // collection title the heading is just "Alps".
      if (!AppVars.CollectionTitle.isEmpty())
        heading = AppVars.CollectionTitle + QStringLiteral(": ") + heading;
      LabelLeftPadHeading->setText(heading);
      QString caption = heading + QStringLiteral(" - ") + QString::fromUtf8(ApplicationTitle) +
                        QStringLiteral(" - Version ") + QString::fromStdString(VersionMajor);
      // The minor version is added after a dot only when it is not empty.
      if (!VersionMinor.empty()) caption += u'.' + QString::fromStdString(VersionMinor);
      setWindowTitle(caption);
    } else {
      SetWidgetColor(*label, QPalette::WindowText, AppVars.LinkColor);
      // The ID is captured by value, so each label keeps its own ID after the loop ends.
      label->OnClick = [this, id](TClickLabel&) { Guard(this, [&] { GalleryTitleClick(id); }); };
    }
    label->setText(g->Title());
    // 13 pixels is one line; FitHeight grows the label for a wrapped title before the next label
    // is placed below it.
    label->setGeometry(20, previousBottom + 5, kGalleryLabelWidth, 13);
    label->FitHeight();
    label->show();
    GalleryLabels.push_back(label);
    previousBottom = Bottom(label);
  }
  if (AppVars.ShowLink) {
    ImageLink->move(10, previousBottom + 30);
    ImageLink->show();
  } else {
    ImageLink->hide();
  }
  // The heading text may have changed, and that moves everything below it.
  ArrangeLayout();
}

// Lays out the left pad from top to bottom, starting from the heading's fitted height. The
// thumbnails come first, then the main picture 5 pixels below the lowest slot, with the tool bar
// inside it. The title and Large View follow below the picture, the comment below the title, and
// then the pads are equalised. Example: headingBottom 31 with unselected second-row slots gives
// lowest 181, the main picture at 186 and the title at 555.
void TMainForm::ArrangeLayout() {
  LabelLeftPadHeading->FitHeight();
  PaintBoxLeftPadHeading->resize(kHeadingWidth, LabelLeftPadHeading->height() + 8);
  const int headingBottom = HeadingBottom();
  int lowest = 0;
  for (int t = 1; t <= 10; ++t) {
    TInteractivePanel* thumb = Thumbs[static_cast<size_t>(t - 1)];
    const bool selected = thumb == SelectedThumb;
    const QRect place = ThumbRect(t, headingBottom, selected);
    thumb->setGeometry(place);
    thumb->SetBorderWidth(selected ? 3 : 1);
    // Counts the selected rectangle, which reaches 2 pixels lower.
    lowest = std::max(lowest, place.y() + place.height());
  }
  PanelMainPicture->move(5, lowest + 5);
  PanelThumbToolBar->move(6, PanelMainPicture->y() + 1);
  TntEditPictureTitle->move(5, Bottom(PanelMainPicture) + 5);
  TntLabelLargeView->move(481, Bottom(PanelMainPicture) + 5);
  TntRichEditPictureComment->move(5, Bottom(TntEditPictureTitle));
  LabelRightPadHeading->FitHeight();
  PaintBoxRightPadHeading->resize(kRightHeadingWidth, LabelRightPadHeading->height() + 8);
  // Leaves 20 pixels of pad below the comment editor.
  EqualisePads(Bottom(TntRichEditPictureComment) + 20);
}

// Gives both pads the same height h, the largest of three: the left content, the right labels plus
// 20, and the shown link plus 50. Example: left content 700, labels ending at 400 and the link
// ending at 500 give max(700, 420, 550) = 700. The outer border then needs h + 50, but never less
// than kMinOuterBorderHeight.
void TMainForm::EqualisePads(int leftPadHeight) {
  int h = leftPadHeight;
  // The link picture counts only when it is shown, and the right pad also
  // holds its lowest gallery label.
  if (!ImageLink->isHidden()) h = std::max(h, Bottom(ImageLink) + 50);
  int rightBottom = Bottom(PaintBoxRightPadHeading);
  for (const TClickLabel* label : GalleryLabels) rightBottom = std::max(rightBottom, Bottom(label));
  h = std::max(h, rightBottom + 20);
  PanelLeftPad->resize(kLeftPadWidth, h);
  PanelRightPad->resize(kRightPadWidth, h);
  MinOuterBorderHeight = std::max(h + 50, kMinOuterBorderHeight);
  TntScrollBox1Resize();
}

// Re-places the pads for the current viewport size; it runs after each change of pad height.
void TMainForm::TntScrollBox1Resize() {
  const QSize client = TntScrollBox1->viewport()->size();
  PlacePads(client.width(), client.height());
}

// Centres the two pads with a 1-pixel gap between them. The outer border fills the viewport's
// width and is at least MinOuterBorderHeight high, so a short viewport gets a vertical scroll
// range.
void TMainForm::PlacePads(int clientWidth, int clientHeight) {
  const int left = (clientWidth - (kLeftPadWidth + kRightPadWidth + 1)) / 2;
  PanelLeftPad->move(left, PanelLeftPad->y());
  PanelRightPad->move(left + kLeftPadWidth + 1, PanelRightPad->y());
  const int height = std::max(MinOuterBorderHeight, clientHeight);
  PanelOuterBorder->setGeometry(0, 0, clientWidth, height);
  if (TntImageLarge->isHidden()) ScrollBoxPage->resize(clientWidth, height);
  PaintBoxOuterBorder->update();
}

// Adds 10 pixels to the text height and keeps at least kCommentMinHeight. Returning when the
// height is unchanged avoids a relayout for every keystroke that does not add a line. The page
// scrolls to the editor only for user edits, not while ShowPictureText fills it.
void TMainForm::TntRichEditPictureCommentResizeRequest(int requestedHeight) {
  const int height = std::max(kCommentMinHeight, requestedHeight + 10);
  if (height == TntRichEditPictureComment->height()) return;
  TntRichEditPictureComment->resize(kEditorWidth, height);
  EqualisePads(Bottom(TntRichEditPictureComment) + 20);
  if (!FillingPictureText) TntScrollBox1->ensureWidgetVisible(TntRichEditPictureComment, 0, 0);
}

// Every gallery chosen from the right pad opens at slot 1.
void TMainForm::GalleryTitleClick(const std::string& galleryID) {
  AppVars.LastThumbID = kFirstThumbID;
  RequestGallerySwitch(galleryID);
}

// On a timer tick the requested gallery loads unless a command holds switches (FCommandHolds above
// zero); in that case only FSwitchHeld is set and nothing loads.
void TMainForm::TimerLoadGalleryTimer() {
  TimerLoadGallery.stop();
  if (FCommandHolds > 0) {
    FSwitchHeld = true;
    return;
  }
  LoadRequestedGallery();
}

// Switches to the gallery in TimerLoadGalleryTag. If the load throws, the gallery shown before
// comes back at its slot, or at slot 1 when none was selected, and the original error is rethrown.
// Example: gallery "2" shown at slot 4 with "5" unreadable shows "2" at slot 4 again and reports
// an error naming "5".
void TMainForm::LoadRequestedGallery() {
  FSwitchHeld = false;
  // A command may have removed or deleted the gallery since the request:
  // what the command left shown stays.
  const TGalleryDetails* target = Store.GalleryList.Find(TimerLoadGalleryTag);
  if (target == nullptr || target->Removed) return;
  // Empty when nothing was shown, so a failed load then leaves the empty page.
  const std::optional<std::string> previous =
      ShownGallery != nullptr ? std::optional(AppVars.LastGalleryID) : std::nullopt;
  const int previousThumb = SelectedThumbTag();
  ResetThumbnails();
  try {
    ShowGallery(TimerLoadGalleryTag, AppVars.LastThumbID);
  } catch (...) {
    // The gallery shown before comes back; the message names the one that
    // could not be read.
    if (previous && *previous != TimerLoadGalleryTag) {
      // A second failure is dropped, so the first error is the one reported.
      try {
        ResetThumbnails();
        ShowGallery(*previous, IntToStr(previousThumb != 0 ? previousThumb : 1));
      } catch (...) {
      }
    }
    throw;
  }
}

// Scrolls the page by whole wheel notches, 40 pixels for each 120 delta units. Shift alone with no
// mouse button, or a purely horizontal delta, scrolls sideways unless verticalOnly is set. Each
// direction keeps its own remainder.
void TMainForm::ScrollByWheel(const QWheelEvent& event, bool verticalOnly) {
  const QPoint angle = event.angleDelta();
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  const bool shiftAlone = event.modifiers() == Qt::ShiftModifier && event.buttons() == Qt::NoButton;
  const bool sideways = !verticalOnly && (shiftAlone || angle.y() == 0);
  int& rest = sideways ? FWheelRestHorizontal : FWheelRestVertical;
  // Touchpads send small deltas: they add up to whole steps, sign kept.
  rest += delta;
  // Example: three touchpad events of 50 give rest 50, then 100, then 150, which is one step with
  // 30 left over; a rest of -130 gives -1 step with -10 left over.
  const int steps = rest / kWheelUnit;
  rest -= steps * kWheelUnit;
  if (steps == 0) return;
  QScrollBar* bar =
      sideways ? TntScrollBox1->horizontalScrollBar() : TntScrollBox1->verticalScrollBar();
  // Positive deltas, from the wheel turned away, lower the value and so scroll up or left;
  // setValue keeps the value within the bar's range.
  bar->setValue(bar->value() - steps * kWheelStep);
}

}  // namespace qv
