#pragma once
// "Publish Options": the hosting account (FTP host, user name, password,
// destination folder, port) and an optional FTP proxy.  OK writes every
// field back into the connection details and tells, through Modified,
// whether the host, user name, password or folder changed, which makes the
// next publish send the whole site.  Beside the fields a help page for the
// focused field, read from the resources container.
#include <string>

#include "Dialog.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;
class QTextBrowser;

namespace qv {

class TConnectionDetails;
class TInteractivePanel;
class TSingleFileSystem;

class TPublishOptionDialog : public TDialog {
 public:
  explicit TPublishOptionDialog(QWidget* owner);

  // Null is ignored.
  void SetResourceContainer(TSingleFileSystem* container);
  // Fills the fields from connection when it is not null; applies the proxy
  // switch in every case.
  void SetConnection(TConnectionDetails* connection);

  // The help page "\Information\info_<tag>.rvf" of the control's tag; the
  // pane stays empty when it is missing or unreadable.
  void ShowFieldHelp(const QWidget& control);
  // The tag of an edit, which names its help page (0 for other controls).
  static int Tag(const QWidget& control);
  static std::string HelpPageName(int tag);

  void TntPageControl1Change();
  void TntCheckBoxUseProxyClick();
  void TntCheckBoxUseProxyEnter();
  void TntButtonOkClick();

  TSingleFileSystem* ResourceContainer = nullptr;
  TConnectionDetails* Connection = nullptr;
  // Whether OK changed the FTP host, user name, password or folder.
  bool Modified = false;

  QTabWidget* TntPageControl1;
  QWidget* TntTabSheetGeneral;
  QWidget* TntTabSheetAdvanced;
  QWidget* TntTabSheetProxy;
  QLineEdit* TntEditFTPHost;
  QLineEdit* TntEditFTPUsername;
  QLineEdit* TntEditFTPPassword;
  QLineEdit* TntEditFTPFolder;
  QLineEdit* TntEditFTPPort;
  QCheckBox* TntCheckBoxUseProxy;
  QLineEdit* TntEditProxyHost;
  QLineEdit* TntEditProxyUsername;
  QLineEdit* TntEditProxyPassword;
  QLineEdit* TntEditProxyPort;
  TInteractivePanel* PanelInfo;
  QLabel* ImageInfo;
  QLabel* TntLabelInfo;
  QTextBrowser* RichViewInfo;
  QPushButton* TntButtonOk;
  QPushButton* TntButtonCancel;

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The labelled edits of one tab, one row each from y down.
  void AddEdits(QWidget* page, int tab, int y);
};

}  // namespace qv
