/*
 * Builds the open-picture dialog on Qt's non-native file dialog. The pipe-separated filter becomes
 * Qt name filters, and a boxed label is added as an extra column of the dialog's grid. Each change
 * of the current entry decodes that file into the label, or clears the label when the entry cannot
 * be previewed. The result is the one existing file chosen, or an empty string.
 */
#include "PictureFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

#include "imaging/PictureDecode.h"
#include "imaging/PictureImageSet.h"
#include "imaging/Resample.h"

namespace qv {

const QString PictureFileFilter = QStringLiteral(
    "All graphics|*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;"
    "*.ico;*.cur;*.png"
    "|JPEG Bitmap (JPG;JPEG;JPE)|*.jpg;*.jpeg;*.jpe"
    "|Portable Network Graphics (PNG)|*.png"
    "|CompuServe Bitmap (GIF)|*.gif"
    "|PaintBrush (PCX)|*.pcx"
    "|Windows Bitmap (BMP;DIB;RLE)|*.bmp;*.dib;*.rle"
    "|TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)|*.tif;*.tiff;*.fax;*.g3n;*.g3f"
    "|Windows Icon (ICO)|*.ico"
    "|Windows Cursor (CUR)|*.cur"
    "|Windows Metafile (WMF)|*.wmf"
    "|Enhanced Windows Metafile (EMF)|*.emf");

namespace {

// The preview decodes no more than this; a bigger file shows none.
constexpr qint64 kMaxPreviewFileSize = 256LL * 1024 * 1024;

QImage FilePreview(const QString& path) {
  const QFileInfo info(path);
  // Folders, missing entries and files over the limit give a null image, which clears the label.
  if (!info.isFile() || info.size() > kMaxPreviewFileSize) return {};
  try {
    TDecodeOptions options;
    options.FitWidth = PreviewWidth;
    options.FitHeight = PreviewHeight;
    return ToQImage(DecodePictureFile(path, options));
  } catch (...) {
    return {};
  }
}

}  // namespace

QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList filters;
  // Parts are read in pairs, and a trailing description with no pattern part is dropped. For
  // example "PNG|*.png;*.x" gives "PNG (*.png *.x)", while a description keeps its own semicolons.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    filters << parts[i] + QStringLiteral(" (") + patterns + u')';
  }
  return filters;
}

QString ChoosePictureFileDialog(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("OpenImageEnDialog1"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(NameFilters(PictureFileFilter));

  auto* preview = new QLabel(&dialog);
  preview->setObjectName(QStringLiteral("Preview"));
  preview->setAlignment(Qt::AlignCenter);
  // Two pixels more than the preview each way leave room for the one-pixel box frame on every
  // side.
  preview->setFixedSize(PreviewWidth + 2, PreviewHeight + 2);
  preview->setFrameShape(QFrame::Box);
  // The new column spans every row, so the label stands beside the whole dialog; if the layout is
  // not a grid, the label is not placed in it.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    preview->setPixmap(QPixmap::fromImage(FilePreview(path)));
  });

  // Room for the list beside the preview.
  dialog.resize(760, 480);
  // The emptiness check keeps constFirst from running on an empty selection.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace qv
