// The main window in the colours and images of a theme.
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>

#include "ClickLabel.h"
#include "Colors.h"
#include "InteractivePanel.h"
#include "MainForm.h"
#include "PaintBox.h"
#include "StoredPicture.h"

namespace qv {

namespace {

// Decoded once, opaque, so that painting only copies pixels.
QPixmap LoadAreaImage(TSingleFileSystem* container, const std::string& themeID,
                      const std::string& imageName) {
  // An empty name means the area has no image: the null pixmap returned here is what PaintArea and
  // DrawThemeImage take as nothing to draw.
  if (imageName.empty()) return {};
  QImage image;
  // A failed load also gives a null pixmap, so the area then shows only its fill colour.
  if (!TMainForm::LoadThemeImage(image, container, "\\Themes\\" + themeID + "\\" + imageName))
    return {};
  // A decoded image with no pixels is treated like a missing one.
  if (image.width() <= 0 || image.height() <= 0) return {};
  return QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
}

// Fill, then image, of one decorated area.
void PaintArea(QPainter& painter, const QRect& area, TColor color, const QPixmap& image,
               TDirection direction) {
  // When ToQColor gives an invalid colour, no fill happens and whatever lies beneath the paint box
  // shows through.
  const QColor fill = ToQColor(color);
  if (fill.isValid()) painter.fillRect(area, fill);
  // The image is drawn after the fill so that it covers the fill.
  if (!image.isNull())
    TMainForm::DrawThemeImage(painter, image, direction, area.width(), area.height());
}

}  // namespace

bool TMainForm::LoadThemeImage(QImage& image, TSingleFileSystem* container,
                               const std::string& path) {
  // Static, so that the free LoadAreaImage can reach it without a form.
  return LoadStoredPicture(image, container, path);
}

void TMainForm::ApplyTheme(const std::string& themeID) {
  const TThemeList& list = Store.ThemeList;
  // With no themes at all nothing changes, LastThemeID included.
  if (list.Count() == 0) return;
  int index = list.IndexOf(themeID);
  // An ID that is not listed falls back to the first theme; for example, an unlisted "7" takes
  // index 0.
  if (index < 0) index = 0;
  // A theme standing in for a missing one is itself recorded and finds its
  // images in its own folder.
  const std::string id = list.Strings(index);
  // The ID is recorded before the details are checked, so a listed theme without details is still
  // remembered.
  AppVars.LastThemeID = id;
  const TThemeDetails* theme = list.Objects(index);
  if (theme == nullptr) return;

  SetWidgetColor(*LabelLeftPadHeading, QPalette::WindowText, theme->HeadingColor);
  SetWidgetColor(*LabelRightPadHeading, QPalette::WindowText, theme->HeadingColor);
  SetWidgetColor(*TntEditPictureTitle, QPalette::Text, theme->TitleColor);
  SetWidgetColor(*TntRichEditPictureComment, QPalette::Text, theme->TextColor);
  AppVars.LinkColor = theme->LinkColor;
  AppVars.TextColor = theme->TextColor;
  // Only the normal state takes the link colour; the other states of each thumb keep their own
  // border colours.
  for (TInteractivePanel* thumb : Thumbs) thumb->StateNormal().SetBorderColor(theme->LinkColor);
  SetWidgetColor(*TntLabelLargeView, QPalette::WindowText, theme->LinkColor);

  AppVars.OuterBorderColor = theme->OuterBorderColor;
  AppVars.OuterBorderDirection = theme->OuterBorderDirection;
  SetWidgetColor(*PanelOuterBorder, QPalette::Window, theme->OuterBorderColor);
  AppVars.PadHeadingColor = theme->PadHeadingColor;
  AppVars.PadHeadingBorderColor = theme->PadHeadingBorderColor;
  AppVars.PadHeadingDirection = theme->PadHeadingDirection;
  AppVars.PadColor = theme->PadColor;
  AppVars.PadDirection = theme->PadDirection;
  SetWidgetColor(*TntEditPictureTitle, QPalette::Base, theme->PadColor);
  SetWidgetColor(*TntRichEditPictureComment, QPalette::Base, theme->PadColor);

  TSingleFileSystem* resources = Store.ResourceContainer.get();
  // Images are decoded here, once for each applied theme; painting reuses these pixmaps, so a file
  // deleted later keeps showing until the theme is applied again.
  PadImage = LoadAreaImage(resources, id, theme->PadImage);
  OuterBorderImage = LoadAreaImage(resources, id, theme->OuterBorderImage);
  PadHeadingImage = LoadAreaImage(resources, id, theme->PadHeadingImage);

  // update() only schedules a repaint, and the paint handlers then read the new AppVars and
  // pixmaps.
  for (TPaintBox* box : {PaintBoxLeftPad, PaintBoxRightPad, PaintBoxLeftPadHeading,
                         PaintBoxRightPadHeading, PaintBoxOuterBorder})
    box->update();
}

void TMainForm::DrawThemeImage(QPainter& painter, const QPixmap& image, TDirection direction,
                               int width, int height) {
  if (image.isNull()) return;
  const int w = image.width();
  const int h = image.height();
  // Division rounds toward zero, as the centred placements need.
  QRect target;
  // Each code sets a target in area coordinates, and unknown codes draw nothing. For example, 104
  // with a 100x30 area and a 20x10 image gives a target row from y 20 to 30.
  switch (direction) {
    case 101:
      target = QRect(0, 0, width, height);
      break;
    case 102:
      target = QRect(0, 0, width, h);
      break;
    case 104:
      target = QRect(0, height - h, width, h);
      break;
    case 106:
      target = QRect(0, 0, w, h);
      break;
    case 108:
      // The left edge can be negative: a 600-wide image in a 555-wide area starts at x -22, and
      // the clip cuts both sides.
      target = QRect((width - w) / 2, 0, w, h);
      break;
    case 103:
      target = QRect(0, 0, w, height);
      break;
    case 105:
      target = QRect((width - w) / 2, 0, w, height);
      break;
    case 107:
      target = QRect(width - w, 0, w, height);
      break;
    default:
      return;
  }
  try {
    // save and restore bracket the clip, so it does not carry into later drawing with the same
    // painter, such as the heading's line.
    painter.save();
    // IntersectClip keeps any clip already set and adds the area's bounds. With 40-wide copies in
    // a 555-wide area, the fourteenth copy starts at x 520 and is cut at 555.
    painter.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
    // Copies start at the target's corner and repeat by the image's size.
    painter.drawTiledPixmap(target, image);
    painter.restore();
  } catch (...) {
    // If drawing throws, the painter's state is still restored before the exception is swallowed.
    painter.restore();
  }
}

void TMainForm::PaintBoxLeftPadHeadingPaint(TPaintBox& sender, QPainter& painter) {
  try {
    PaintArea(painter, sender.rect(), AppVars.PadHeadingColor, PadHeadingImage,
              AppVars.PadHeadingDirection);
    // The line is drawn over the fill and the image, and only when its colour is valid.
    const QColor line = ToQColor(AppVars.PadHeadingBorderColor);
    if (line.isValid()) {
      painter.setPen(QPen(line, 1));
      // The line is one pixel wide and drawn on the bottom row: a 20-high box gets it at y 19,
      // spanning the full width.
      const int y = sender.height() - 1;
      painter.drawLine(0, y, sender.width() - 1, y);
    }
  } catch (...) {
  }
}

void TMainForm::PaintBoxPadPaint(TPaintBox& sender, QPainter& painter) {
  try {
    // Exceptions are swallowed here so that none leaves the paint handler.
    PaintArea(painter, sender.rect(), AppVars.PadColor, PadImage, AppVars.PadDirection);
  } catch (...) {
  }
}

void TMainForm::PaintBoxOuterBorderPaint(TPaintBox& sender, QPainter& painter) {
  try {
    PaintArea(painter, sender.rect(), AppVars.OuterBorderColor, OuterBorderImage,
              AppVars.OuterBorderDirection);
  } catch (...) {
  }
}

}  // namespace qv
