#pragma once
// When the connection to the X server breaks, Qt ends the program with exit()
// from inside the event loop: no close event, no aboutToQuit, so the window's
// closing saves (a title typed within the last two seconds, the session
// settings) would be lost.  Qt reports the broken connection through its
// message handler first; that is where the saves are written.  Any thread may
// log through the handler; only the window's own thread writes the saves.
namespace qv {

class TMainForm;

class TSaveOnDisplayLoss {
 public:
  explicit TSaveOnDisplayLoss(TMainForm& form);
  // Puts the previous message handler back.
  ~TSaveOnDisplayLoss();
  TSaveOnDisplayLoss(const TSaveOnDisplayLoss&) = delete;
  TSaveOnDisplayLoss& operator=(const TSaveOnDisplayLoss&) = delete;
};

}  // namespace qv
