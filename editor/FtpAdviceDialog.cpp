/*
 * Builds the shared layout of the FTP advice dialogs and ties their edits to fields of a
 * connection-details object. The constructor lays out the problem, three boxes of read-only advice
 * and the two buttons. Derived dialogs then call AddField, which records each edit with a pointer
 * to the member it mirrors. SetConnection copies those members into the edits. Try Again checks
 * every edit with CheckFtpFields before writing any of them back, and keeps the dialog open when
 * one is refused.
 */
#include "FtpAdviceDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>

#include "Fonts.h"
#include "collection/Details.h"

namespace qv {

namespace {

// Box i starts at 32 + 145 * i, so the three boxes cover y 32 to 168, 177 to 313 and 322 to 458,
// all above the buttons at 464.
constexpr int kBoxTop = 32;
constexpr int kBoxPitch = 145;
constexpr int kBoxWidth = 465;
constexpr int kBoxHeight = 137;
constexpr int kAdviceTop = 20;
constexpr int kAdviceWidth = 449;
constexpr int kFieldLabelWidth = 112;
constexpr int kFieldWidth = 145;

// A line that ends in a space was cut for a narrower font: it runs on into
// the next, and the pane wraps the paragraph at its own width.
QString AdviceText(const QStringList& lines) {
  QString text;
  // For example, {"Check the ", "address.", "", "Retry."} becomes "Check the address.\n\nRetry.":
  // the first line runs on, and the empty line adds the blank break.
  for (const QString& line : lines) {
    text += line;
    if (!line.endsWith(u' ')) text += u'\n';
  }
  // Only the last break is dropped, so the text ends on its last word; an empty list gives an
  // empty string.
  if (text.endsWith(u'\n')) text.chop(1);
  return text;
}

}  // namespace

TFtpAdviceDialog::TFtpAdviceDialog(QWidget* owner, const QString& objectName,
                                   const QString& caption, const QString& problem,
                                   const std::array<QStringList, 3>& solutions)
    : TDialog(owner, objectName, caption, QSize(480, 496)) {
  TntLabelProblemCaption = AddLabel(this, QStringLiteral("TntLabelProblemCaption"),
                                    QStringLiteral("Problem:"), {8, 8}, -1, true);
  TntLabelProblem =
      AddLabel(this, QStringLiteral("TntLabelProblem"), problem, {72, 8}, 353, true, true);

  for (int i = 0; i < 3; ++i) {
    auto* box = new QGroupBox(QStringLiteral("Solution %1").arg(i + 1), this);
    box->setObjectName(QStringLiteral("TntGroupBox%1").arg(i + 1));
    box->setGeometry(8, kBoxTop + i * kBoxPitch, kBoxWidth, kBoxHeight);
    // Only the box's own title is bold: its children take the plain font.
    box->setFont(DefaultFont(kPixels8pt, true));
    auto* advice = new QTextEdit(box);
    advice->setObjectName(QStringLiteral("TntRichEdit%1").arg(i + 1));
    advice->setFont(DefaultFont(kPixels8pt));
    // The height is 137 - 20 - 8 = 109, which leaves 8 pixels below the pane inside the box;
    // AddField can shorten it further.
    advice->setGeometry(8, kAdviceTop, kAdviceWidth, kBoxHeight - kAdviceTop - 8);
    advice->setFrameShape(QFrame::NoFrame);
    advice->setReadOnly(true);
    advice->setAcceptRichText(false);
    advice->setFocusPolicy(Qt::NoFocus);
    // With no focus, no interaction, no scroll bars and no document margin, the pane reads like a
    // wrapped label whose text starts at its edge.
    advice->setTextInteractionFlags(Qt::NoTextInteraction);
    advice->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    advice->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    advice->document()->setDocumentMargin(0);
    // The face of the box shows through, which is the window's face.
    advice->setAutoFillBackground(false);
    advice->viewport()->setAutoFillBackground(false);
    advice->setPlainText(AdviceText(solutions[i]));
    // Kept by index so AddField can reach the box and pane of a solution number.
    TntGroupBoxSolutions[i] = box;
    TntRichEditSolutions[i] = advice;
  }

  // The handler can set ModalResult back to mrNone when a field is refused, which the tests show
  // keeps the dialog open.
  TntButton1 = AddButton(this, QStringLiteral("TntButton1"), QStringLiteral("Try Again"),
                         {317, 464, 0, 0}, mrOk, [this] { TntButton1Click(); });
  TntButton2 = AddButton(this, QStringLiteral("TntButton2"), QStringLiteral("Cancel"),
                         {398, 464, 0, 0}, mrCancel);
  // As default button, Try Again is what Enter or keypad Enter in an edit answers.
  SetDefaultButton(TntButton1);
  SetCancelButton(TntButton2);
}

QLineEdit* TFtpAdviceDialog::AddField(int solution, int y, const QString& name,
                                      const QString& label, QString TConnectionDetails::*field,
                                      const char* what) {
  QGroupBox* box = TntGroupBoxSolutions[solution];
  QTextEdit* advice = TntRichEditSolutions[solution];
  // The pane only ever shrinks, to end 4 pixels above the field. For example, a field at y 80
  // gives min(109, 80 - 4 - 20) = 56; a later field lower down keeps the smaller height.
  advice->resize(advice->width(), std::min(advice->height(), y - 4 - kAdviceTop));
  auto* edit = new QLineEdit(box);
  edit->setObjectName(name);
  edit->setFont(DefaultFont(kPixels8pt));
  // The edit starts at x 120, after the 112-pixel label column.
  edit->setGeometry(8 + kFieldLabelWidth, y, kFieldWidth, 22);
  // TntEditFTPHost is captioned by TntLabelFTPHost.
  QString labelName = name;
  labelName.replace(QStringLiteral("TntEdit"), QStringLiteral("TntLabel"));
  QLabel* caption = AddLabel(box, labelName, label, {8, y + 3}, kFieldLabelWidth - 8);
  caption->setFont(DefaultFont(kPixels8pt));
  // Set as buddy so that the label's mnemonic moves focus to this edit.
  caption->setBuddy(edit);
  // FFields follows the order of the AddField calls, which decides the edit FormShow focuses and
  // the order CheckFtpFields receives.
  FFields.push_back({{edit, what}, field});
  return edit;
}

void TFtpAdviceDialog::SetConnection(TConnectionDetails* connection) {
  Connection = connection;
  // A null pointer is stored, but the edits keep whatever text they already show.
  if (Connection == nullptr) return;
  // The member pointer picks which QString member of the details fills each edit.
  for (const TAdviceField& f : FFields) f.Edit.Edit->setText(Connection->*f.Field);
}

void TFtpAdviceDialog::FormShow() {
  if (!FFields.empty()) FFields.front().Edit.Edit->setFocus(Qt::OtherFocusReason);
}

void TFtpAdviceDialog::TntButton1Click() {
  // Without details nothing is checked or written, and the result the button already carries
  // stands; the tests show mrOk.
  if (Connection == nullptr) return;
  std::vector<TFtpField> edits;
  for (const TAdviceField& f : FFields) edits.push_back(f.Edit);
  // Every edit is checked before any member is written, so a refusal leaves all of the details
  // unchanged.
  if (!CheckFtpFields(this, edits)) {
    ModalResult = mrNone;
    return;
  }
  // The text is written exactly as typed, spaces included; the tests expect a leading space on the
  // host to survive.
  for (const TAdviceField& f : FFields) Connection->*f.Field = f.Edit.Edit->text();
}

}  // namespace qv
