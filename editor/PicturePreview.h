#pragma once
// The picture previews of the small dialogs and of the rotate dialog.
#include <QImage>
#include <QRect>
#include <QString>

#include "Dialog.h"

class QLabel;
class QWidget;

namespace qv {

class TInteractivePanel;
class TPictureBitmap;

// A white panel, not interactive, with a black border of 1, holding a
// centred image that fills it inside the border.  The image lets the mouse
// through to the panel.
TInteractivePanel* AddPreviewPanel(QWidget* parent, const QString& panelName, QRect place,
                                   const QString& imageName, QLabel*& image);

// A small dialog with such a preview, PanelPreview holding TntImage.
class TPreviewDialog : public TDialog {
 public:
  using TDialog::TDialog;
  // Shows a copy of preview.
  void SetPreview(const QImage& preview);

  TInteractivePanel* PanelPreview = nullptr;
  QLabel* TntImage = nullptr;

 protected:
  void AddPreview(QRect place);
};

// The bitmap fitted into 180 x 120 (never enlarged, no canvas), for display.
QImage PreviewImage(const TPictureBitmap& bitmap);

}  // namespace qv
