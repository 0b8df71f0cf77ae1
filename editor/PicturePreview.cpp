/*
 * Builds a non-interactive white panel with a centred label for a picture preview, and lets a
 * dialog keep the two as PanelPreview and TntImage. Pictures are fitted to the preview size before
 * they are shown.
 */
#include "PicturePreview.h"

#include <QLabel>

#include "Colors.h"
#include "InteractivePanel.h"
#include "imaging/PictureImageSet.h"
#include "imaging/Resample.h"

namespace qv {

TInteractivePanel* AddPreviewPanel(QWidget* parent, const QString& panelName, QRect place,
                                   const QString& imageName, QLabel*& image) {
  auto* panel = new TInteractivePanel(parent);
  panel->setObjectName(panelName);
  panel->SetInteractive(false);
  panel->SetShape(TInteractiveShape::ishapeRect);
  panel->SetColor(clWhite);
  // All three states are white, so hovering or disabling never changes the background.
  for (TInteractiveState* state :
       {&panel->StateNormal(), &panel->StateDisabled(), &panel->StateMouseOver()})
    state->SetColor(clWhite);
  panel->StateNormal().SetBorderColor(clBlack);
  panel->SetBorderWidth(1);
  panel->setGeometry(place);
  // The label is a child of the panel and reaches the caller through the reference parameter.
  image = new QLabel(panel);
  image->setObjectName(imageName);
  image->setAlignment(Qt::AlignCenter);
  // Not disabled, which would grey the picture: the mouse goes through.
  image->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel->SetClientControl(image);
  return panel;
}

void TPreviewDialog::SetPreview(const QImage& preview) {
  // TntImage is set only by AddPreview, so AddPreview has to run first.
  TntImage->setPixmap(QPixmap::fromImage(preview));
}

void TPreviewDialog::AddPreview(QRect place) {
  PanelPreview = AddPreviewPanel(this, QStringLiteral("PanelPreview"), place,
                                 QStringLiteral("TntImage"), TntImage);
}

QImage PreviewImage(const TPictureBitmap& bitmap) {
  return ToQImage(FitBitmap(bitmap, PreviewWidth, PreviewHeight));
}

}  // namespace qv
