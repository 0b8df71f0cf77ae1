/*
 * Builds a three-tab dialog for editing FTP and proxy connection details, with the nine edit
 * fields created from one table. Each table row ties an edit to a field of TConnectionDetails, a
 * page (the hundreds of its tag) and a help page. When an edit gains focus, the help page for its
 * tag is read from the resource container into the side panel. SetConnection copies the details
 * into the edits, and FormShow clears Modified and focuses the host field. OK validates the fields
 * in use and then writes all edits back to the same TConnectionDetails.
 */
#include "PublishOptionDialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

#include "Colors.h"
#include "Fonts.h"
#include "FtpFieldCheck.h"
#include "Glyphs.h"
#include "Guard.h"
#include "InteractivePanel.h"
#include "collection/Details.h"
#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"
#include "richtext/RtfReader.h"

namespace qv {

namespace {

// Base colours for the proxy edits: clWindow while the proxy is in use; clInfoBk also fills the
// information panel.
constexpr TColor clWindow = static_cast<TColor>(0x80000005);
constexpr TColor clInfoBk = static_cast<TColor>(0x80000018);

// Dynamic property on each edit holding its table tag, read back by Tag().
const char* const kTagProperty = "qvTag";
// Width of the left column; each edit gets 257 - 124 = 133 pixels after its label.
constexpr int kTextWidth = 257;
constexpr int kFieldLabelWidth = 124;
// Vertical step between edit rows, also used for the gap below the proxy checkbox.
constexpr int kRowPitch = 30;

// A word-wrapped text of the left column; answers where the next one goes.
int AddText(QWidget* page, const QString& name, const QString& text, int y) {
  QLabel* label = TDialog::AddLabel(page, name, text, {8, y}, kTextWidth, false, true);
  // QRect::bottom() is inclusive, so +1 is the first free row and 8 is the gap; a label at y 8
  // with height 16 gives bottom 23 and a next y of 32.
  return label->geometry().bottom() + 1 + 8;
}

// The nine edits; the hundreds of a tag give the tab (1 General, 2 Advanced,
// 3 Proxy), and a tag names its help page.
struct TOptionField {
  // Pointer to the dialog member that receives the created edit, so AddEdits, SetConnection and OK
  // can loop over the table.
  QLineEdit* TPublishOptionDialog::*Edit;
  const char* Name;
  const char* Label;
  int Tag;
  // Pointer to the matching string in TConnectionDetails; the ports are stored as text too.
  QString TConnectionDetails::*Value;
  // How a refusal names it; null for the ports, which go as numbers.
  const char* What;
};

// Table order sets the row order on each page and the order of fields passed to CheckFtpFields.
const TOptionField kFields[] = {
    {&TPublishOptionDialog::TntEditFTPHost, "TntEditFTPHost", "FTP host address:", 101,
     &TConnectionDetails::FTPHost, "The FTP host address"},
    {&TPublishOptionDialog::TntEditFTPUsername, "TntEditFTPUsername", "Username:", 102,
     &TConnectionDetails::FTPUsername, "The username"},
    {&TPublishOptionDialog::TntEditFTPPassword, "TntEditFTPPassword", "Password:", 103,
     &TConnectionDetails::FTPPassword, "The password"},
    {&TPublishOptionDialog::TntEditFTPFolder, "TntEditFTPFolder", "Destination folder:", 104,
     &TConnectionDetails::FTPFolder, "The destination folder"},
    {&TPublishOptionDialog::TntEditFTPPort, "TntEditFTPPort", "Port:", 201,
     &TConnectionDetails::FTPPort, nullptr},
    {&TPublishOptionDialog::TntEditProxyHost, "TntEditProxyHost", "Proxy host address:", 301,
     &TConnectionDetails::ProxyHost, "The proxy host address"},
    {&TPublishOptionDialog::TntEditProxyUsername, "TntEditProxyUsername", "Username:", 302,
     &TConnectionDetails::ProxyUsername, "The proxy username"},
    {&TPublishOptionDialog::TntEditProxyPassword, "TntEditProxyPassword", "Password:", 303,
     &TConnectionDetails::ProxyPassword, "The proxy password"},
    {&TPublishOptionDialog::TntEditProxyPort, "TntEditProxyPort", "Port:", 304,
     &TConnectionDetails::ProxyPort, nullptr},
};

// Compared with Tag / 100, e.g. 304 / 100 = 3 selects the Proxy page.
constexpr int kGeneralTab = 1;
constexpr int kAdvancedTab = 2;
constexpr int kProxyTab = 3;

// The page is parented to the tab widget and appended with the given caption.
QWidget* AddPage(QTabWidget* tabs, const QString& name, const QString& caption) {
  auto* page = new QWidget(tabs);
  page->setObjectName(name);
  tabs->addTab(page, caption);
  return page;
}

}  // namespace

TPublishOptionDialog::TPublishOptionDialog(QWidget* owner)
    : TDialog(owner, QStringLiteral("PublishOptionDialog"), QStringLiteral("Publish Options"),
              QSize(480, 496)) {
  TntPageControl1 = new QTabWidget(this);
  TntPageControl1->setObjectName(QStringLiteral("TntPageControl1"));
  TntPageControl1->setGeometry(8, 8, 465, 449);
  TntPageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { width: 80px; }"));

  TntTabSheetGeneral =
      AddPage(TntPageControl1, QStringLiteral("TntTabSheetGeneral"), QStringLiteral("General"));
  // y runs down the left column; each AddText returns the top of the next text.
  int y = 8;
  y = AddText(TntTabSheetGeneral, QStringLiteral("TntLabelGeneral1"),
              QStringLiteral("What are your hosting account details?"), y);
  y = AddText(TntTabSheetGeneral, QStringLiteral("TntLabelGeneral2"),
              QStringLiteral("To publish your photo gallery on the internet a hosting account is "
                             "required."),
              y);
  y = AddText(TntTabSheetGeneral, QStringLiteral("TntLabelGeneral3"),
              QStringLiteral("Most internet service providers offer a hosting account as part of "
                             "their service."),
              y);
  y = AddText(TntTabSheetGeneral, QStringLiteral("TntLabelGeneral4"),
              QStringLiteral("Contact your internet/hosting provider for your hosting account "
                             "details."),
              y) +
      8;
  // The four General fields start below the texts plus an extra 8-pixel gap.
  AddEdits(TntTabSheetGeneral, kGeneralTab, y);

  TntTabSheetAdvanced =
      AddPage(TntPageControl1, QStringLiteral("TntTabSheetAdvanced"), QStringLiteral("Advanced"));
  y = AddText(TntTabSheetAdvanced, QStringLiteral("TntLabelAdvanced1"),
              QStringLiteral("What is your hosting account's port number?"), 8) +
      8;
  AddEdits(TntTabSheetAdvanced, kAdvancedTab, y);

  TntTabSheetProxy =
      AddPage(TntPageControl1, QStringLiteral("TntTabSheetProxy"), QStringLiteral("Proxy"));
  y = AddText(TntTabSheetProxy, QStringLiteral("TntLabelProxy1"),
              QStringLiteral("What are your proxy details?"), 8);
  y = AddText(TntTabSheetProxy, QStringLiteral("TntLabelProxy2"),
              QStringLiteral("If you don't require a proxy or you're unsure about this option, "
                             "leave \"Use proxy\" unchecked."),
              y) +
      8;
  TntCheckBoxUseProxy = new QCheckBox(QStringLiteral("Use proxy"), TntTabSheetProxy);
  TntCheckBoxUseProxy->setObjectName(QStringLiteral("TntCheckBoxUseProxy"));
  TntCheckBoxUseProxy->setGeometry(8, y, kTextWidth, 20);
  // The filter sees the checkbox's focus-in and clears the help pane.
  TntCheckBoxUseProxy->installEventFilter(this);
  connect(TntCheckBoxUseProxy, &QCheckBox::toggled, this,
          [this] { Guard(this, [this] { TntCheckBoxUseProxyClick(); }); });
  // The proxy rows begin one row pitch below the checkbox.
  AddEdits(TntTabSheetProxy, kProxyTab, y + kRowPitch);
  // Must follow the AddEdits calls, which set these member pointers.
  TntEditFTPPassword->setEchoMode(QLineEdit::Password);
  TntEditProxyPassword->setEchoMode(QLineEdit::Password);

  connect(TntPageControl1, &QTabWidget::currentChanged, this,
          [this] { Guard(this, [this] { TntPageControl1Change(); }); });

  // The information panel stands over the right of the pages, the same on
  // every tab.
  PanelInfo = new TInteractivePanel(this);
  PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
  // The panel overlaps the right part of the tab widget (x 288 to 465 inside 8 to 473), so raise()
  // keeps it above the pages.
  PanelInfo->setGeometry(288, 40, 177, 409);
  PanelInfo->SetShape(TInteractiveShape::ishapeRoundedMedium);
  PanelInfo->SetInteractive(false);
  PanelInfo->SetBorderWidth(1);
  TInteractiveState info;
  info.SetColor(clInfoBk);
  info.SetBorderColor(clBlack);
  PanelInfo->SetStateNormal(info);
  ImageInfo = new QLabel(PanelInfo);
  ImageInfo->setObjectName(QStringLiteral("ImageInfo"));
  ImageInfo->setPixmap(GlyphPixmap(QStringLiteral("Information")));
  ImageInfo->setGeometry(12, 10, 16, 16);
  TntLabelInfo = AddLabel(PanelInfo, QStringLiteral("TntLabelInfo"), QStringLiteral("Information"),
                          {34, 11}, -1, true);
  RichViewInfo = new QTextBrowser(PanelInfo);
  RichViewInfo->setObjectName(QStringLiteral("RichViewInfo"));
  RichViewInfo->setGeometry(8, 36, 161, 365);
  RichViewInfo->setFrameShape(QFrame::NoFrame);
  RichViewInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RichViewInfo->document()->setDocumentMargin(0);
  RichViewInfo->setOpenLinks(false);
  RichViewInfo->setFocusPolicy(Qt::NoFocus);
  SetWidgetColor(*RichViewInfo, QPalette::Base, clInfoBk);
  PanelInfo->raise();

  // Only OK has a click handler; Cancel just carries mrCancel.
  TntButtonOk = AddButton(this, QStringLiteral("TntButtonOk"), QStringLiteral("OK"),
                          {317, 464, 0, 0}, mrOk, [this] { TntButtonOkClick(); });
  TntButtonCancel = AddButton(this, QStringLiteral("TntButtonCancel"), QStringLiteral("Cancel"),
                              {398, 464, 0, 0}, mrCancel);
  SetDefaultButton(TntButtonOk);
  SetCancelButton(TntButtonCancel);
  // With the box unchecked at start, this disables and greys the four proxy edits.
  TntCheckBoxUseProxyClick();
}

void TPublishOptionDialog::AddEdits(QWidget* page, int tab, int y) {
  for (const TOptionField& f : kFields) {
    // Skips rows of other pages; tag 201 gives 2, so only the port lands on Advanced.
    if (f.Tag / 100 != tab) continue;
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(f.Name));
    edit->setGeometry(8 + kFieldLabelWidth, y, kTextWidth - kFieldLabelWidth, 22);
    edit->setProperty(kTagProperty, f.Tag);
    edit->installEventFilter(this);
    QString labelName = edit->objectName();
    // The label's name is derived from the edit's, e.g. TntEditFTPHost becomes TntLabelFTPHost.
    labelName.replace(QStringLiteral("TntEdit"), QStringLiteral("TntLabel"));
    AddLabel(page, labelName, QString::fromLatin1(f.Label), {8, y + 3}, kFieldLabelWidth - 8)
        ->setBuddy(edit);
    // Across the three calls every tag's hundreds is 1, 2 or 3, so each of the nine members is set
    // once.
    this->*f.Edit = edit;
    y += kRowPitch;
  }
}

void TPublishOptionDialog::SetResourceContainer(TSingleFileSystem* container) {
  // A null container is ignored, keeping any earlier one.
  if (container != nullptr) ResourceContainer = container;
}

void TPublishOptionDialog::SetConnection(TConnectionDetails* connection) {
  // A null connection leaves Connection and the edit texts as they were.
  if (connection != nullptr) {
    Connection = connection;
    for (const TOptionField& f : kFields) (this->*f.Edit)->setText(connection->*f.Value);
    // setChecked emits toggled only on a change, so the direct call below still syncs the proxy
    // edits when the state is unchanged.
    TntCheckBoxUseProxy->setChecked(connection->ProxyUse);
  }
  TntCheckBoxUseProxyClick();
}

void TPublishOptionDialog::FormShow() {
  // Modified is only ever set true by OK, so each showing starts from false.
  Modified = false;
  TntPageControl1->setCurrentWidget(TntTabSheetGeneral);
  TntEditFTPHost->setFocus(Qt::OtherFocusReason);
}

void TPublishOptionDialog::TntPageControl1Change() {
  // Tab changes while hidden do not move focus.
  if (!isVisible()) return;
  QWidget* page = TntPageControl1->currentWidget();
  QWidget* focus = TntEditFTPHost;
  if (page == TntTabSheetAdvanced)
    focus = TntEditFTPPort;
  else if (page == TntTabSheetProxy)
    focus = TntEditProxyHost->isEnabled() ? static_cast<QWidget*>(TntEditProxyHost)
                                          : TntCheckBoxUseProxy;
  focus->setFocus(Qt::TabFocusReason);
}

int TPublishOptionDialog::Tag(const QWidget& control) {
  // A widget without the property yields 0.
  return control.property(kTagProperty).toInt();
}

std::string TPublishOptionDialog::HelpPageName(int tag) {
  // Tag 103 gives "\Information\info_103.rvf".
  return "\\Information\\info_" + std::to_string(tag) + ".rvf";
}

void TPublishOptionDialog::ShowFieldHelp(const QWidget& control) {
  const std::string name = HelpPageName(Tag(control));
  // Clearing first means a missing container, a missing page or a read failure all leave the pane
  // empty.
  RichViewInfo->clear();
  std::string bytes;
  try {
    if (ResourceContainer == nullptr || !ResourceContainer->FileExists(name)) return;
    bytes = ReadStoredFile(*ResourceContainer, name);
  } catch (...) {
    // An unreadable page leaves the pane empty, like a missing one.
    return;
  }
  TRichTextStyle style;
  // Families listed in order as fallbacks for the rich text.
  style.Families = {QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")};
  ReadRtf(bytes, *RichViewInfo->document(), style);
}

// Enables the four proxy edits to match the checkbox and sets their background colours.
void TPublishOptionDialog::TntCheckBoxUseProxyClick() {
  const bool use = TntCheckBoxUseProxy->isChecked();
  for (QLineEdit* edit :
       {TntEditProxyHost, TntEditProxyUsername, TntEditProxyPassword, TntEditProxyPort}) {
    edit->setEnabled(use);
    QPalette palette = edit->palette();
    // Base is button face when disabled and window colour only while in use, so the greyed look
    // holds in every palette group.
    palette.setColor(QPalette::Disabled, QPalette::Base, ToQColor(clBtnFace));
    palette.setColor(QPalette::Active, QPalette::Base, ToQColor(use ? clWindow : clBtnFace));
    palette.setColor(QPalette::Inactive, QPalette::Base, ToQColor(use ? clWindow : clBtnFace));
    edit->setPalette(palette);
  }
}

void TPublishOptionDialog::TntCheckBoxUseProxyEnter() {
  // The checkbox has no help page, so its focus just empties the pane.
  RichViewInfo->clear();
}

void TPublishOptionDialog::TntButtonOkClick() {
  // Without a connection nothing is checked or written and the button's result stands.
  if (Connection == nullptr) return;
  // The proxy's texts reach commands only when it is used; while it is not,
  // its fields cannot be edited either.
  const bool proxy = TntCheckBoxUseProxy->isChecked();
  std::vector<TFtpField> sent;
  for (const TOptionField& f : kFields)
    if (f.What != nullptr && (proxy || f.Tag / 100 != kProxyTab))
      sent.push_back({this->*f.Edit, f.What});
  if (!CheckFtpFields(this, sent)) {
    // Refusal replaces the button's mrOk with mrNone.
    ModalResult = mrNone;
    return;
  }
  // What the site is published to: the port and the proxy do not count.
  for (const TOptionField& f : kFields)
    if (f.Tag / 100 == kGeneralTab && (this->*f.Edit)->text() != Connection->*f.Value)
      Modified = true;
  // All nine texts are written back, proxy ones included even when the proxy is off.
  for (const TOptionField& f : kFields) Connection->*f.Value = (this->*f.Edit)->text();
  Connection->ProxyUse = proxy;
}

bool TPublishOptionDialog::eventFilter(QObject* watched, QEvent* event) {
  // Any watched line edit gaining focus shows its tag's help; the event is always passed on, never
  // consumed.
  if (event->type() == QEvent::FocusIn) {
    if (watched == TntCheckBoxUseProxy)
      Guard(this, [this] { TntCheckBoxUseProxyEnter(); });
    else if (auto* edit = qobject_cast<QLineEdit*>(watched))
      Guard(this, [this, edit] { ShowFieldHelp(*edit); });
  }
  return TDialog::eventFilter(watched, event);
}

}  // namespace qv
