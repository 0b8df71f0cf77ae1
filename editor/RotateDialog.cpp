/*
 * Offers three rotations, each a preview panel with a radio button beneath it, and on OK stores
 * the chosen one in Degrees as a negative angle. SetPicture fills the previews from a bitmap
 * already turned by the current angle.
 */
#include "RotateDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "Colors.h"
#include "InteractivePanel.h"
#include "PicturePreview.h"
#include "imaging/Resample.h"

namespace qv {

TRotateDialog::TRotateDialog(QWidget* owner)
    : TDialog(owner, QStringLiteral("RotateDialog"), QStringLiteral("Rotate"), QSize(480, 208)) {
  // The fields are references to the dialog's members, so the loop assigns the widgets it creates
  // straight into them.
  struct TChoice {
    TInteractivePanel*& Panel;
    const char* PanelName;
    QLabel*& Image;
    const char* ImageName;
    QRadioButton*& Radio;
    const char* RadioName;
    const char* Caption;
    int X;
  };
  const TChoice choices[] = {
      {Thumb2, "Thumb2", TntImage90, "TntImage90", TntRadioButton90, "TntRadioButton90",
       "90 degree", 44},
      {InteractivePanel1, "InteractivePanel1", TntImage180, "TntImage180", TntRadioButton180,
       "TntRadioButton180", "180 degree", 188},
      {InteractivePanel2, "InteractivePanel2", TntImage270, "TntImage270", TntRadioButton270,
       "TntRadioButton270", "270 degree", 332},
  };
  for (const TChoice& c : choices) {
    c.Panel = AddPreviewPanel(this, QString::fromUtf8(c.PanelName), {c.X, 8, 105, 105},
                              QString::fromUtf8(c.ImageName), c.Image);
    // The border turns gray while the mouse is over a preview.
    c.Panel->StateMouseOver().SetBorderColor(clGray);
    c.Radio = new QRadioButton(QString::fromUtf8(c.Caption), this);
    c.Radio->setObjectName(QString::fromUtf8(c.RadioName));
    c.Radio->setGeometry(c.X, 116, 103, 17);
    // Clicking a preview checks the button under it.
    c.Panel->OnClick = [radio = c.Radio](TInteractivePanel&) { radio->setChecked(true); };
  }
  // Preset each time the dialog opens: it lives for one rotation.
  TntRadioButton90->setChecked(true);
  TntButtonOk = AddButton(this, QStringLiteral("TntButtonOk"), QStringLiteral("OK"),
                          {319, 176, 0, 0}, mrOk, [this] { TntButtonOkClick(); });
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {399, 176, 0, 0}, mrCancel);
  SetDefaultButton(TntButtonOk);
  SetCancelButton(TntButtonCancel);
}

void TRotateDialog::SetPicture(const TPictureBitmap& bitmap, int currentAngle) {
  if (bitmap.IsEmpty()) return;
  // Shrinking to the preview size before turning keeps each rotation cheap; starting from the
  // current angle makes each preview show the result of adding its own turn.
  const TPictureBitmap shown =
      RotateBitmap(FitBitmap(bitmap, kPreviewSize, kPreviewSize), currentAngle);
  // The turns are negative, the same values TntButtonOkClick stores, so each preview matches the
  // angle its button reports.
  const std::pair<QLabel*, int> previews[] = {
      {TntImage90, -90}, {TntImage180, -180}, {TntImage270, -270}};
  for (const auto& [image, turn] : previews)
    image->setPixmap(QPixmap::fromImage(ToQImage(RotateBitmap(shown, turn))));
}

void TRotateDialog::TntButtonOkClick() {
  // Neither of the first two buttons checked means -270; the constructor checks the 90 degree
  // button first.
  if (TntRadioButton90->isChecked())
    Degrees = -90;
  else if (TntRadioButton180->isChecked())
    Degrees = -180;
  else
    Degrees = -270;
}

}  // namespace qv
