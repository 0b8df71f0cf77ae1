// The main window's picture commands: pointing at and clicking thumbnails,
// adding a picture from a file, deleting, rotating, the large view, the
// in-place title and comment, and the keys that reach them.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "AddPictureDialog.h"
#include "ClickLabel.h"
#include "DeleteDialog.h"
#include "Dialog.h"
#include "Guard.h"
#include "InteractivePanel.h"
#include "MainForm.h"
#include "PasteDialog.h"
#include "PictureFileDialog.h"
#include "PicturePreview.h"
#include "RotateDialog.h"
#include "StoredPicture.h"
#include "WaitCursor.h"
#include "container/SingleFileSystem.h"
#include "imaging/PictureDecode.h"
#include "imaging/PictureImageSet.h"

namespace qv {

namespace {

// Beyond a picture that cannot be read, which the commands refuse with the
// reason, and a write they relied on, which the store undid and the user is
// told of, their errors pass unreported: what was done before one stays.
template <class F>
void Swallow(TMainForm& form, F&& command) {
  try {
    command();
  } catch (const ESaveError& error) {
    form.Refuse(QString::fromUtf8(error.what()));
  } catch (...) {
  }
}

// A title as a tool tip shows it, never read as markup.
QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace

void TMainForm::CreatePictureCommands() {
  auto wire = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
    connect(sender, signal, this, [this, handler] { RunCommand([&] { (this->*handler)(); }); });
  };
  for (TInteractivePanel* thumb : Thumbs) {
    thumb->OnMouseEnter = [this](TInteractivePanel& t) {
      Guard(this, [&] { Thumb1MouseEnter(t); });
    };
    thumb->OnMouseLeave = [this](TInteractivePanel& t) {
      Guard(this, [&] { Thumb1MouseLeave(t); });
    };
  }
  wire(ThumbToolPicture, &QPushButton::clicked, &TMainForm::ThumbToolPictureClick);
  wire(ThumbToolRotate, &QPushButton::clicked, &TMainForm::ThumbToolRotateClick);
  wire(ThumbToolCut, &QPushButton::clicked, &TMainForm::ThumbToolCutClick);
  wire(ThumbToolCopy, &QPushButton::clicked, &TMainForm::ThumbToolCopyClick);
  wire(ThumbToolPaste, &QPushButton::clicked, &TMainForm::ThumbToolPasteClick);
  wire(ThumbToolDelete, &QPushButton::clicked, &TMainForm::ThumbToolDeleteClick);
  wire(TntEditPictureTitle, &QLineEdit::textChanged, &TMainForm::TntEditPictureTitleChange);
  wire(TntEditPictureTitle, &QLineEdit::returnPressed, &TMainForm::TntEditPictureTitleEnter);
  wire(TntRichEditPictureComment, &QTextEdit::textChanged,
       &TMainForm::TntRichEditPictureCommentChange);
  wire(ToolButtonBack, &QToolButton::clicked, &TMainForm::ToolButtonBackClick);
  TntLabelLargeView->OnClick = [this](TClickLabel&) {
    RunCommand([this] { TntLabelLargeViewClick(); });
  };

  // Window shortcuts: the editors take these keys first for their own text.
  auto action = [this, &wire](const char* name, QKeyCombination key, void (TMainForm::*handler)()) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromUtf8(name));
    a->setShortcut(QKeySequence(key));
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    wire(a, &QAction::triggered, handler);
    return a;
  };
  ActionCut = action("Cut", Qt::CTRL | Qt::Key_X, &TMainForm::CutExecute);
  ActionCopy = action("Copy", Qt::CTRL | Qt::Key_C, &TMainForm::CopyExecute);
  ActionPaste = action("Paste", Qt::CTRL | Qt::Key_V, &TMainForm::PasteExecute);
  auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), this);
  del->setObjectName(QStringLiteral("DeleteKey"));
  del->setContext(Qt::WindowShortcut);
  wire(del, &QShortcut::activated, &TMainForm::TntFormKeyDown);

  // Another program, or this one, changed the clipboard: Paste follows.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    if (!FDestroying) UpdatePictureButtons();
  });
}

// ---------------------------------------------------------------------------
// Thumbnails

void TMainForm::Thumb1MouseEnter(TInteractivePanel& sender) {
  TntStaticTextMouseOver->hide();
  TntStaticTextMouseOver->move(sender.x() + (sender.width() - 75) / 2,
                               sender.y() + (sender.height() - 35) / 2);
  if (const TPictureDetails* picture = Store.PictureSlots.Items(sender.Tag - 1)) {
    sender.setToolTip(PlainToolTip(picture->Title()));
  } else {
    sender.setToolTip(QString());
    TntStaticTextMouseOver->show();
    TntStaticTextMouseOver->raise();
  }
}

void TMainForm::Thumb1MouseLeave(TInteractivePanel&) {
  TntStaticTextMouseOver->hide();
}

void TMainForm::UpdatePictureButtons() {
  const bool picture = SelectedThumb != nullptr && SelectedPicture != nullptr;
  for (QPushButton* button : {ThumbToolCut, ThumbToolCopy, ThumbToolDelete})
    button->setEnabled(picture);
  ThumbToolPaste->setEnabled(ClipboardOffersPicture());
}

void TMainForm::OfferPicture(bool clipboardOffers) {
  std::optional<QImage> preview;
  if (clipboardOffers) {
    Swallow(*this, [&] {
      bool ours = false;
      if (const auto clip = ClipboardPicture(ours))
        preview = PreviewImage(FromQImage(clip->Bitmap()));
    });
  }
  if (!preview) {
    ThumbToolPictureClick();
    return;
  }
  TPasteDialog dialog(TDialog::Owner(this));
  dialog.SetPreview(*preview);
  const int result = dialog.exec();
  Maximise();
  if (result == mrYes)
    Swallow(*this, [this] { PastePictureFromClipboard(); });
  else if (result == mrNo)
    ThumbToolPictureClick();
}

// ---------------------------------------------------------------------------
// The thumbnail tool bar

void TMainForm::ThumbToolPictureClick() {
  Swallow(*this, [this] {
    const QString path =
        ChoosePictureFile ? ChoosePictureFile(this) : ChoosePictureFileDialog(this);
    Maximise();
    if (path.isEmpty()) return;
    TPictureBitmap bitmap;
    try {
      // Fitted while it is read: the full-size picture is never held.
      TWaitCursor wait;
      TDecodeOptions options;
      options.FitWidth = MasterSize;
      options.FitHeight = MasterSize;
      bitmap = DecodePictureFile(path, options);
    } catch (const std::exception& error) {
      Refuse(QString::fromUtf8(error.what()));
      return;
    }
    Store.StorePicture(bitmap, true, TPictureDetails::kDefaultTitle, QString(), true);
  });
}

void TMainForm::Refuse(const QString& text) {
  ShowRefusal(TDialog::Owner(this), text);
  Maximise();
}

void TMainForm::RefuseUnreadablePicture(const std::exception& error) {
  Refuse(TCollectionStore::UnreadablePictureText(
      SelectedThumb != nullptr ? SelectedThumb->Tag : 0,
      SelectedPicture != nullptr ? SelectedPicture->Title() : QString(),
      QString::fromUtf8(error.what())));
}

void TMainForm::ThumbToolCutClick() {
  // The picture goes only once the clipboard holds it.
  Swallow(*this, [this] {
    if (CopyPictureToClipboard()) RemovePicture();
  });
}

void TMainForm::ThumbToolCopyClick() {
  Swallow(*this, [this] { CopyPictureToClipboard(); });
}

void TMainForm::ThumbToolPasteClick() {
  Swallow(*this, [this] { PastePictureFromClipboard(); });
}

QImage TMainForm::MakeDeletePreview() const {
  const QPixmap main = TntImageMain->pixmap();
  if (main.isNull()) return {};
  return PreviewImage(FromQImage(main.toImage()));
}

void TMainForm::ThumbToolDeleteClick() {
  if (SelectedPicture == nullptr) return;
  Swallow(*this, [this] {
    TDeleteDialog dialog(TDialog::Owner(this));
    dialog.SetQuestion(TDeleteDialog::kQuestion);
    dialog.SetPreview(MakeDeletePreview());
    const int result = dialog.exec();
    Maximise();
    if (result != mrOk) return;
    RemovePicture();
  });
}

void TMainForm::RemovePicture() {
  if (SelectedThumb == nullptr) return;
  const int tag = SelectedThumb->Tag;
  Swallow(*this, [&] {
    // The slot's record as the store leaves it, never one it freed: a
    // refused removal keeps it.
    SelectedPicture = nullptr;
    bool removed = false;
    try {
      removed = Store.RemovePicture(tag);
    } catch (...) {
      SelectedPicture = Store.PictureSlots.Items(tag - 1);
      throw;
    }
    SelectedPicture = Store.PictureSlots.Items(tag - 1);
    if (!removed) return;
    ClearPicture(*ThumbImages[static_cast<size_t>(tag - 1)]);
    ShowMainPicture(SelectedPicture);
    ShowPictureText(SelectedPicture);
  });
  // Also after an error: the buttons tell what the slot holds now.
  UpdatePictureButtons();
}

void TMainForm::ThumbToolRotateClick() {
  if (SelectedThumb == nullptr || !Store.CollectionContainer) return;
  Swallow(*this, [this] {
    TSingleFileSystem& sfs = *Store.CollectionContainer;
    const std::string master =
        TCollectionStore::PictureImageName(AppVars.LastGalleryID, SelectedThumb->Tag, 'o');
    TPictureDetails* picture = SelectedPicture;
    if (picture == nullptr) return;
    TRotateDialog dialog(TDialog::Owner(this));
    TPictureBitmap bitmap;
    try {
      TWaitCursor wait;
      bitmap = ReadStoredPicture(sfs, master);
    } catch (const std::exception& error) {
      RefuseUnreadablePicture(error);
      return;
    }
    dialog.SetPicture(bitmap, picture->RotateDegree);
    const int result = dialog.exec();
    Maximise();
    if (result != mrOk) return;
    // The remainder takes the sign of the dividend; wide, so that any angle
    // read from a file adds up without overflow.
    const int angle = static_cast<int>((int64_t{picture->RotateDegree} + dialog.Degrees) % 360);
    TPictureBitmap turned = RotateBitmap(bitmap, angle);
    // The angle is committed with the images, by the store's own save.
    if (Store.StorePicture(turned, false, picture->Title(), picture->Comment(), false, angle))
      Store.ScheduleGallerySave(false);
  });
}

// ---------------------------------------------------------------------------
// In-place title and comment

void TMainForm::TntEditPictureTitleChange() {
  // A long title may shrink, never grow beyond the limit.
  FitTitleMaxLength(TntEditPictureTitle->text().size());
  if (FillingPictureText || SelectedThumb == nullptr || !TntEditPictureTitle->isEnabled()) return;
  if (SelectedPicture != nullptr)
    Store.SetPictureTitle(*SelectedPicture, TntEditPictureTitle->text());
  Store.ScheduleGallerySave(false);
}

void TMainForm::TntRichEditPictureCommentChange() {
  if (FillingPictureText || SelectedThumb == nullptr || !TntRichEditPictureComment->isEnabled())
    return;
  if (SelectedPicture != nullptr) {
    // The editor keeps lines apart with LF; stored comments use CR LF.
    QString comment = TntRichEditPictureComment->toPlainText();
    comment.replace(u'\n', QStringLiteral("\r\n"));
    Store.SetPictureComment(*SelectedPicture, comment);
  }
  Store.ScheduleGallerySave(false);
}

void TMainForm::TntEditPictureTitleEnter() {
  if (TntRichEditPictureComment->isEnabled())
    TntRichEditPictureComment->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Large view

void TMainForm::TntLabelLargeViewClick() {
  if (SelectedThumb == nullptr || !Store.CollectionContainer) return;
  TSingleFileSystem& sfs = *Store.CollectionContainer;
  const std::string name =
      TCollectionStore::PictureImageName(AppVars.LastGalleryID, SelectedThumb->Tag, 'l');
  // An empty slot has no large view; a picture without one is damaged.
  if (SelectedPicture == nullptr && !sfs.FileExists(name)) return;
  QImage image;
  try {
    TWaitCursor wait;
    image = ToQImage(ReadStoredPicture(sfs, name));
  } catch (const std::exception& error) {
    RefuseUnreadablePicture(error);
    return;
  }
  try {
    TntImageLarge->setPixmap(QPixmap::fromImage(image));
    TntImageLarge->setAlignment(Qt::AlignCenter);
    PanelOuterBorder->hide();
    TntPanelToolBar->hide();
    TntPanelToolBar2->show();
    TntImageLarge->show();
    TntImageLarge->setGeometry(0, 0, image.width() + 12, image.height() + 12);
    ScrollBoxPage->resize(TntImageLarge->size());
  } catch (...) {
    ToolButtonBackClick();
  }
}

void TMainForm::ToolButtonBackClick() {
  TntPanelToolBar2->hide();
  TntImageLarge->hide();
  ClearPicture(*TntImageLarge);
  TntPanelToolBar->show();
  PanelOuterBorder->show();
  TntScrollBox1Resize();
}

// ---------------------------------------------------------------------------
// Keys

namespace {

enum class TFocused { Thumbnail, Title, Comment, Other };

TFocused FocusedControl(const TMainForm& form) {
  const QWidget* focus = form.focusWidget();
  if (focus == nullptr) return TFocused::Other;
  if (std::find(form.Thumbs.begin(), form.Thumbs.end(), focus) != form.Thumbs.end())
    return TFocused::Thumbnail;
  if (focus == form.TntEditPictureTitle) return TFocused::Title;
  if (focus == form.TntRichEditPictureComment) return TFocused::Comment;
  return TFocused::Other;
}

// The thumbnails take pictures, the two editors their own text, anything
// else nothing.
template <class TitleKey, class CommentKey>
void RouteEditKey(TMainForm& form, void (TMainForm::*onThumbnail)(), TitleKey onTitle,
                  CommentKey onComment) {
  switch (FocusedControl(form)) {
    case TFocused::Thumbnail:
      (form.*onThumbnail)();
      break;
    case TFocused::Title:
      std::invoke(onTitle, form.TntEditPictureTitle);
      break;
    case TFocused::Comment:
      std::invoke(onComment, form.TntRichEditPictureComment);
      break;
    case TFocused::Other:
      break;
  }
}

}  // namespace

void TMainForm::CutExecute() {
  RouteEditKey(*this, &TMainForm::ThumbToolCutClick, &QLineEdit::cut, &QTextEdit::cut);
}

void TMainForm::CopyExecute() {
  RouteEditKey(*this, &TMainForm::ThumbToolCopyClick, &QLineEdit::copy, &QTextEdit::copy);
}

void TMainForm::PasteExecute() {
  RouteEditKey(*this, &TMainForm::ThumbToolPasteClick, &QLineEdit::paste, &QTextEdit::paste);
}

void TMainForm::TntFormKeyDown() {
  const TFocused focused = FocusedControl(*this);
  if (focused == TFocused::Title || focused == TFocused::Comment) return;
  ThumbToolDelete->click();
}

// ---------------------------------------------------------------------------
// What the store asks of the window

std::optional<QString> TMainForm::AskPictureTitle(const QString& title, const QImage& preview) {
  TAddPictureDialog dialog(TDialog::Owner(this));
  dialog.SetTitle(title);
  dialog.SetPreview(preview);
  const int result = dialog.exec();
  Maximise();
  if (result != mrOk) return std::nullopt;
  return dialog.PictureTitle;
}

void TMainForm::ShowStoredPicture(int slot) {
  // "Add picture" no longer applies where the mouse still points.
  TntStaticTextMouseOver->hide();
  SelectedPicture = Store.PictureSlots.Items(slot - 1);
  if (SelectedPicture != nullptr) LoadThumbnail(AppVars.LastGalleryID, SelectedPicture->ID);
  UpdatePictureButtons();
  ShowMainPicture(SelectedPicture);
  ShowPictureText(SelectedPicture);
}

void TMainForm::SetBusy(bool busy) {
  if (busy)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace qv
