/*
 * Builds the about box at fixed positions and refills it on each show. FormShow sets the version,
 * then reads the about page from the resource container into the rich-text pane, noting every
 * link's target by number. A link click passes its number from RtfLinkIndex to
 * RichViewAboutUsJump, which opens the target only when LinkAddress accepts it, with Guard showing
 * any error.
 */
#include "HelpDialog.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "Colors.h"
#include "Commonfunctions.h"
#include "FileMissingDialog.h"
#include "Fonts.h"
#include "Guard.h"
#include "Product.h"
#include "collection/XmlStore.h"
#include "container/SingleFileSystem.h"
#include "richtext/RtfReader.h"

namespace qv {

namespace {

QFrame* MakeBevel(QWidget* parent, const QString& name, QRect place) {
  auto* bevel = new QFrame(parent);
  bevel->setObjectName(name);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(place);
  return bevel;
}

}  // namespace

THelpDialog::THelpDialog(QWidget* owner)
    : TDialog(owner, QStringLiteral("HelpDialog"), QStringLiteral("Help"), QSize(480, 496)) {
  TntImage1 = MakeFramedLogo(this, QStringLiteral("TntImage1"), {8, 8});
  TntLabelTitle = AddLabel(this, QStringLiteral("TntLabelTitle"),
                           QString::fromUtf8(ApplicationTitle), {8, 168}, 465, true);
  TntLabelVersion = AddLabel(this, QStringLiteral("TntLabelVersion"), QStringLiteral("Version"),
                             {7, 192}, 465, true);
  TntLabelDate = AddLabel(this, QStringLiteral("TntLabelDate"),
                          QStringLiteral("Released: 24 March 2005"), {7, 216}, 465, true);
  TntLabelNotice =
      AddLabel(this, QStringLiteral("TntLabelNotice"),
               QStringLiteral("Free to use, and made with care for everyone who shares photos."),
               {7, 240}, 465, true);
  // The line sits at the top of its 9-pixel box.
  MakeBevel(this, QStringLiteral("TntBevel1"), {8, 264, 465, 2});

  RichViewAboutUs = new QTextBrowser(this);
  RichViewAboutUs->setObjectName(QStringLiteral("RichViewAboutUs"));
  RichViewAboutUs->setGeometry(8, 280, 465, 161);
  RichViewAboutUs->setFrameShape(QFrame::NoFrame);
  RichViewAboutUs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RichViewAboutUs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RichViewAboutUs->document()->setDocumentMargin(0);
  // Links are the dialog's to open, never the pane's.
  RichViewAboutUs->setOpenLinks(false);
  RichViewAboutUs->setOpenExternalLinks(false);
  RichViewAboutUs->viewport()->setAutoFillBackground(false);
  RichViewAboutUs->setFocusPolicy(Qt::NoFocus);
  connect(RichViewAboutUs, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    Guard(this, [&] { RichViewAboutUsJump(RtfLinkIndex(url)); });
  });

  // The line sits at the bottom of its box.
  MakeBevel(this, QStringLiteral("TntBevel2"), {7, 455, 465, 2});
  TntButtonOk =
      AddButton(this, QStringLiteral("TntButtonOk"), QStringLiteral("OK"), {203, 464, 0, 0}, mrOk);
  SetDefaultButton(TntButtonOk);
  // OK is both the default and the cancel button, so Enter and Escape each close the box through
  // it.
  SetCancelButton(TntButtonOk);
}

void THelpDialog::FormShow() {
  QString version = QStringLiteral("Version ") + QString::fromStdString(VersionMajor);
  // The dot and minor part are added only when the minor part is not empty.
  if (!VersionMinor.empty()) version += u'.' + QString::fromStdString(VersionMinor);
  TntLabelVersion->setText(version);
  TntButtonOk->setFocus(Qt::OtherFocusReason);

  // Links and page are cleared first, so a show that finds no page leaves neither the old text nor
  // the old link numbers.
  LinkTargets.clear();
  RichViewAboutUs->clear();
  std::string bytes;
  try {
    // No container or no page leaves the pane empty without any message.
    if (ResourceContainer == nullptr || !ResourceContainer->FileExists(kAboutPage)) return;
    bytes = ReadStoredFile(*ResourceContainer, kAboutPage);
  } catch (...) {
    // A page that cannot be read leaves the pane empty, like a missing one.
    return;
  }
  ReadRtf(bytes, *RichViewAboutUs->document(), TRichTextStyle{},
          [this](int index, const QString& target) {
            while (LinkTargets.size() <= index) LinkTargets.append(QString());
            LinkTargets[index] = target;
          });
}

QString THelpDialog::LinkAddress(const QString& target) {
  if (target.isEmpty()) return {};
  QString address = target;
  const bool mail = address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive);
  if (!mail && !address.contains(QStringLiteral("://")))
    address = QStringLiteral("http://") + address;
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto")) return {};
  if (scheme != u"mailto" && url.host().isEmpty()) return {};
  return address;
}

void THelpDialog::RichViewAboutUsJump(int index) {
  // Numbers the page never reported are ignored.
  if (index < 0 || index >= LinkTargets.size()) return;
  const QString address = LinkAddress(LinkTargets[index]);
  if (!address.isEmpty()) OpenDocument(address.toStdString());
}

}  // namespace qv
