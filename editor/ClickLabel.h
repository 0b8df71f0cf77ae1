#pragma once
// A label or picture that reports a left click; plain text only, so that a
// title is never read as markup.
#include <QLabel>
#include <functional>

namespace qv {

class TClickLabel : public QLabel {
 public:
  explicit TClickLabel(QWidget* parent = nullptr);

  std::function<void(TClickLabel&)> OnClick;
  // The height the text takes at the label's fixed width (one line when empty).
  void FitHeight();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool FPressed = false;
};

}  // namespace qv
