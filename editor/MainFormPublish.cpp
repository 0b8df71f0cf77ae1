// The window's side of publishing: the "Publish" button and the publish
// command, on the publisher's run.
#include <QMessageBox>

#include "MainForm.h"
#include "Product.h"
#include "collection/Conversions.h"
#include "publisher/Publish.h"

namespace qv {

namespace {

class TMainFormPublishWindow : public TPublishWindow {
 public:
  explicit TMainFormPublishWindow(TMainForm& form) : Form(form) {}

  void ShowMessage(const QString& text) override {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(ApplicationTitle), shown,
                    QMessageBox::Ok, &Form);
    box.setObjectName(QStringLiteral("PublishMessage"));
    // Gallery titles and IDs are the user's text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    Form.Maximise();
  }

  bool RunPublishDialog(TPublishRun& run) override {
    if (!Form.PublishDialog) return false;
    const bool uploaded = Form.PublishDialog(Form, run);
    Form.Maximise();
    return uploaded;
  }

  void ReloadShownGallery() override {
    // A switch the user asked for before the publish runs after it, and
    // loads its gallery afresh all the same.
    if (Form.GallerySwitchPending()) return;
    TAppVars& a = Form.AppVars;
    const int thumb = Form.SelectedThumbTag();
    a.LastThumbID = thumb != 0 ? IntToStr(thumb) : "1";
    a.LastScrollPos = IntToStr(Form.ScrollPosition());
    Form.RequestGallerySwitch(a.LastGalleryID);
  }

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

}  // namespace qv
