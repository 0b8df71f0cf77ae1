// A signal ignored from the start stays ignored; the last resort of a
// request to end, in a process of its own.
#include "CloseOnSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "TestFixtures_test.h"
#include "container/SFSOsPosix.h"

namespace qv {
namespace {

// A window whose close never comes through, as if a command never returned.
class TNeverClosing : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// A program started with nohup ignores the hang-up of its terminal, and one
// started in the background the interrupt: such a signal never ends it.
// The others still close the window.
TEST(CloseOnSignals, ASignalIgnoredAtStartStaysIgnored) {
  for (const int ignored : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(ignored);
    const int other = ignored == SIGTERM ? SIGHUP : SIGTERM;
    const test::TSignalDisposition ignoredAtStart(ignored, SIG_IGN);
    const test::TSignalDisposition otherAsDefault(other, SIG_DFL);
    QWidget window;
    window.show();
    {
      TCloseOnSignals closeOnSignals(window);
      struct sigaction now {};
      ASSERT_EQ(::sigaction(ignored, nullptr, &now), 0);
      EXPECT_EQ(now.sa_handler, SIG_IGN);
      ASSERT_EQ(::raise(ignored), 0);
      QCoreApplication::processEvents();
      EXPECT_TRUE(window.isVisible());
      ASSERT_EQ(::raise(other), 0);
      EXPECT_TRUE(test::ProcessUntil([&] { return !window.isVisible(); }));
    }
  }
}

// A program that still runs long after the request to end, doing first
// what meanwhile does; it never exits by itself.
void StillRunningAfterTheRequest(const std::function<void(const QElapsedTimer&)>& meanwhile) {
  TNeverClosing window;
  window.show();
  TCloseOnSignals closeOnSignals(window);
  ::raise(SIGTERM);
  QElapsedTimer clock;
  clock.start();
  meanwhile(clock);
  while (clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  std::exit(0);
}

// Should the program still run a while after the request, it ends all the
// same, with the code of a process the signal ended.
TEST(CloseOnSignalsDeathTest, AProgramThatStillRunsAfterTheRequestEndsAnyway) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StillRunningAfterTheRequest([](const QElapsedTimer&) {}),
              testing::ExitedWithCode(128 + SIGTERM), "still running after the request to end");
}

// The last resort never lands inside the write of a stored file: a write
// that runs past it ends first, then the program.
TEST(CloseOnSignalsDeathTest, TheLastResortWaitsForAStoredFilesWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StillRunningAfterTheRequest([](const QElapsedTimer& clock) {
                const TWriteHold slowWrite;
                while (clock.elapsed() < TCloseOnSignals::kWatchdogMs + 1500)
                  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                std::fputs("the write ended\n", stderr);
              }),
              testing::ExitedWithCode(128 + SIGTERM), "the write ended");
}

}  // namespace
}  // namespace qv
