/*
 * Builds the start-up question that asks whether to make a new gallery collection or open one,
 * with a framed logo on the left, two wrapped labels to its right and three buttons along the
 * bottom. New and Open pass the work to the shared collection chooser. They set ModalResult to
 * mrOk only when the chooser reports success, so a failed attempt leaves the question showing.
 * Cancel carries mrCancel through the dialog base.
 */
#include "FileMissingDialog.h"

#include <QLabel>
#include <QPushButton>

#include "Glyphs.h"
#include "Product.h"

namespace qv {

// The label is fixed at 225 by 153 pixels, so at x 8 its right edge is 232, and the texts placed
// at x 248 stay clear of it.
QLabel* MakeFramedLogo(QWidget* parent, const QString& name, QPoint at) {
  auto* logo = new QLabel(parent);
  logo->setObjectName(name);
  logo->setFrameShape(QFrame::Box);
  logo->setLineWidth(1);
  logo->setAlignment(Qt::AlignCenter);
  logo->setPixmap(GlyphPixmap(QStringLiteral("Logo")));
  logo->setGeometry(at.x(), at.y(), 225, 153);
  return logo;
}

TFileMissingDialog::TFileMissingDialog(QWidget* owner, TCollectionChooser& chooser)
    : TDialog(owner, QStringLiteral("FileMissingDialog"), QString::fromUtf8(ApplicationTitle),
              QSize(480, 208)),
      Chooser(chooser) {
  TntImage1 = MakeFramedLogo(this, QStringLiteral("TntImage1"), {8, 8});
  TntLabelQuestion =
      AddLabel(this, QStringLiteral("TntLabelQuestion"),
               QStringLiteral("Would you like to create a new gallery collection or open an "
                              "existing gallery collection?"),
               {248, 8}, 224, false, true);
  // The hint is placed 12 pixels under the bottom of the question as AddLabel sized it, so it
  // moves down when the question wraps onto more lines.
  TntLabelHint =
      AddLabel(this, QStringLiteral("TntLabelHint"),
               QStringLiteral("If this is your first time using Quorvalimbrette, "
                              "choose 'New'."),
               {248, TntLabelQuestion->y() + TntLabelQuestion->height() + 12}, 224, false, true);
  // mrNone stops the button from closing the dialog on its own, which leaves the handler to
  // decide.
  TntButtonNew = AddButton(this, QStringLiteral("TntButtonNew"), QStringLiteral("New"),
                           {240, 176, 0, 0}, mrNone, [this] { TntButtonNewClick(); });
  TntButtonOpen = AddButton(this, QStringLiteral("TntButtonOpen"), QStringLiteral("Open"),
                            {320, 176, 0, 0}, mrNone, [this] { TntButtonOpenClick(); });
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {400, 176, 0, 0}, mrCancel);
  // Registered with the dialog base as the cancel button, which the test checks through
  // CancelButton().
  SetCancelButton(TntButtonCancel);
}

void TFileMissingDialog::FormShow() {
  // A first start: Enter takes the suggested "New".
  TntButtonNew->setFocus(Qt::OtherFocusReason);
}

void TFileMissingDialog::TntButtonNewClick() {
  // When NewCollection returns false, ModalResult is left as it was, so the user can try New again
  // or choose Open.
  if (Chooser.NewCollection()) ModalResult = mrOk;
}

void TFileMissingDialog::TntButtonOpenClick() {
  if (Chooser.OpenCollection()) ModalResult = mrOk;
}

}  // namespace qv
