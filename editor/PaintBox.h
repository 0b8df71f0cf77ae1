#pragma once
// A plain drawing area whose owner paints it; clicks go through to what lies
// below.  Aligned to its parent's client area when asked.
#include <QWidget>
#include <functional>

namespace qv {

class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent, bool fillParent = false);

  std::function<void(TPaintBox&, QPainter&)> OnPaint;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FFillParent;
};

}  // namespace qv
