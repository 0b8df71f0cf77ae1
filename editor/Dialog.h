#pragma once
// What every modal dialog of the program shares: a fixed client size, set
// again whenever it is shown; the program's 11-pixel font; and the modal
// results of the class library.  A push button may carry a modal result: its
// click handler runs first (it may change ModalResult), then a result other
// than mrNone closes the dialog.  The close box answers mrCancel; Escape
// clicks the cancel button, when there is one, and takes its result.  Work
// that must happen however the dialog ends belongs in done().
#include <QDialog>
#include <QRect>
#include <functional>

#include "ModalResults.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TDialog : public QDialog {
 public:
  TDialog(QWidget* owner, const QString& objectName, const QString& caption, QSize clientSize);

  // A push button at its place (75 x 25 unless given), guarded handler.
  QPushButton* AddButton(QWidget* parent, const QString& name, const QString& caption, QRect place,
                         int modalResult = mrNone, std::function<void()> handler = {});
  // A plain-text label; a word-wrapped one takes the height its text needs
  // at the given width.
  static QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, QPoint at,
                          int width = -1, bool bold = false, bool wrap = false);

  // A row of the dialogs: a caption at least 60 wide, 12 pixels, an edit and
  // an example.  A filling edit takes what the example leaves; else the edit
  // is 201 wide and both stay at the left of the row.
  struct TEditRow {
    QLabel* Caption;
    QLineEdit* Edit;
    QLabel* Example;
  };
  struct TEditRowNames {
    QString Caption;
    QString Edit;
    QString Example;
  };
  static TEditRow AddEditRow(QWidget* parent, QRect place, const TEditRowNames& names,
                             const QString& caption, const QString& example, bool fill);

  static void SetButtonModalResult(QPushButton& button, int result);
  static int ButtonModalResult(const QPushButton& button);
  void SetDefaultButton(QPushButton* button);
  void SetCancelButton(QPushButton* button) { FCancelButton = button; }
  QPushButton* CancelButton() const { return FCancelButton; }

  // Set by a button's click, or by a handler: not mrNone closes the dialog
  // once the click is handled.
  int ModalResult = mrNone;
  const QSize ClientSize;

  // The window dialogs of the moment are owned by: the active modal dialog
  // when there is one (a dialog opened from a dialog stays above it), else
  // the given window.
  static QWidget* Owner(QWidget* window);

 protected:
  void setVisible(bool visible) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  // Runs at each show, after the client size is set.
  virtual void FormShow() {}

 private:
  QPushButton* FCancelButton = nullptr;
};

// A refusal: why something the user asked for was not done, in a modal
// message box (object name "RefusalMessage") over owner.  The text is shown
// as it is, never read as markup: it may hold file names and titles.
void ShowRefusal(QWidget* owner, const QString& text);

}  // namespace qv
