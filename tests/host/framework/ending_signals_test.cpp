// Ending signals, in child processes: the first becomes one byte on the pipe, a second one
// ends the process at once, and a close that outlasts the grace period is cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "framework/ending_signals.h"

namespace {

TEST(EndingSignalsDeathTest, TheFirstSignalIsAnEventTheSecondEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int fd = nw::installEndingSignals(30);
        raise(SIGTERM);
        unsigned char byte = 0;
        if (read(fd, &byte, 1) != 1 || byte != SIGTERM) _exit(3);
        raise(SIGHUP);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

TEST(EndingSignalsDeathTest, ACloseLongerThanTheGracePeriodEndsWithTheFirstSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        nw::installEndingSignals(1);
        raise(SIGINT);
        for (int i = 0; i < 50; ++i) usleep(100'000);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "took too long");
}

}  // namespace
