// The window's side of publishing: the "Publish" button and the publish
// command, on the publisher's run.
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "MainForm.h"
#include "Product.h"
#include "collection/Conversions.h"
#include "publisher/Publish.h"

namespace qv {

namespace {

// What a box whose text was cut short says in its last line.
const QString kMoreInDetailsText =
    QStringLiteral("... and %1 more lines: \"Show Details...\" lists the whole text.");
// The box's height besides its text, the details field shown: title bar,
// margins, the button row and the field.
constexpr int kBoxChromeHeight = 300;
// A box's text wraps at half the screen or this, whichever is less, minus
// the margin.
constexpr int kBoxTextWidth = 500;
constexpr int kBoxTextMargin = 100;

// A message box grows with its text and does not scroll, so a text taller
// than the screen leaves the OK button off it: such a text shows as its
// first lines, the whole of it in the details (a scrolled field).
void SetFittingText(QMessageBox& box, const QString& text, const QRect& screen) {
  const QFontMetrics metrics(box.font());
  const int wrapWidth =
      std::max(kBoxTextMargin, std::min(screen.width() / 2, kBoxTextWidth) - kBoxTextMargin);
  const auto rowsOf = [&](const QString& line) {
    return 1 + metrics.horizontalAdvance(line) / wrapWidth;
  };
  const int rows = std::max(1, (screen.height() - kBoxChromeHeight) / metrics.lineSpacing());
  const QStringList lines = text.split(u'\n');
  int total = 0;
  for (const QString& line : lines) total += rowsOf(line);
  if (total <= rows) {
    box.setText(text);
    return;
  }
  // One row stays for the line that tells of the rest.
  int used = 1;
  qsizetype kept = 0;
  while (kept < lines.size() && used + rowsOf(lines[kept]) <= rows) used += rowsOf(lines[kept++]);
  QStringList shown = lines.mid(0, kept);
  shown << kMoreInDetailsText.arg(lines.size() - kept);
  box.setText(shown.join(u'\n'));
  box.setDetailedText(text);
}

class TMainFormPublishWindow : public TPublishWindow {
 public:
  explicit TMainFormPublishWindow(TMainForm& form) : Form(form) {}

  void ShowMessage(const QString& text) override {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(ApplicationTitle), QString(),
                    QMessageBox::Ok, &Form);
    box.setObjectName(QStringLiteral("PublishMessage"));
    // Gallery titles and IDs are the user's text, never markup.
    box.setTextFormat(Qt::PlainText);
    SetFittingText(box, shown, Form.screen()->availableGeometry());
    box.exec();
    Form.Maximise();
  }

  bool RunPublishDialog(TPublishRun& run) override {
    if (!Form.PublishDialog) return false;
    const bool uploaded = Form.PublishDialog(Form, run);
    Form.Maximise();
    return uploaded;
  }

  void ReloadShownGallery() override { Form.RequestShownGalleryReload(); }

 private:
  TMainForm& Form;
};

}  // namespace

void TMainForm::ToolButtonPublishClick() {
  AppVars.PublishAll = false;
  Publish();
}

void TMainForm::Publish() {
  TMainFormPublishWindow window(*this);
  qv::Publish(Store, window, HomePageURL);
}

void TMainForm::RequestShownGalleryReload() {
  // A switch the user asked for before the publish runs after it, and loads
  // its gallery afresh all the same.
  if (GallerySwitchPending()) return;
  const int thumb = SelectedThumbTag();
  AppVars.LastThumbID = thumb != 0 ? IntToStr(thumb) : "1";
  AppVars.LastScrollPos = IntToStr(ScrollPosition());
  RequestGallerySwitch(AppVars.LastGalleryID);
}

}  // namespace qv
