#pragma once
// "Help": the about box, with the version and the about page of the
// resources container, whose links open in the browser.
#include <QStringList>

#include "Dialog.h"

class QTextBrowser;

namespace qv {

class TSingleFileSystem;

class THelpDialog : public TDialog {
 public:
  explicit THelpDialog(QWidget* owner);

  void SetResourceContainer(TSingleFileSystem* container) { ResourceContainer = container; }
  // A click on link number index of the page.
  void RichViewAboutUsJump(int index);
  // What a link target opens: "http://" in front of a target without "://",
  // a "mailto:" address as it stands, and only http, https and mailto
  // addresses; "" for anything else.
  static QString LinkAddress(const QString& target);

  TSingleFileSystem* ResourceContainer = nullptr;
  // The target of each link of the page, by link number; empty when the
  // link names none.
  QStringList LinkTargets;

  QLabel* TntImage1;
  QLabel* TntLabelTitle;
  QLabel* TntLabelVersion;
  QLabel* TntLabelDate;
  QLabel* TntLabelNotice;
  QTextBrowser* RichViewAboutUs;
  QPushButton* TntButtonOk;

  static inline const std::string kAboutPage = "\\Information\\aboutus.rtf";

 protected:
  void FormShow() override;
};

}  // namespace qv
