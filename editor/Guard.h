#pragma once
// Qt must never see an exception: every event handler of the program runs
// inside Guard, which shows what escaped in a message box, as the original
// class library did around each event, and lets the program run on.
#include <QWidget>
#include <exception>
#include <utility>

namespace qv {

// The message box with the exception's text; a text that does not end in
// a full stop or other punctuation gets one.
void ShowException(QWidget* parent, const std::exception& error);
void ShowUnknownException(QWidget* parent);

template <class F>
bool Guard(QWidget* parent, F&& handler) {
  try {
    std::forward<F>(handler)();
    return true;
  } catch (const std::exception& error) {
    ShowException(parent, error);
  } catch (...) {
    ShowUnknownException(parent);
  }
  return false;
}

}  // namespace qv
