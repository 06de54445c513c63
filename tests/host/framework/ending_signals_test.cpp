// Ending signals, in child processes: the first becomes one byte on the pipe, a second
// SIGINT ends the process at once, other signals during the close leave it to finish, and
// a close that outlasts the grace period is cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "framework/ending_signals.h"

namespace {

TEST(EndingSignalsDeathTest, ASecondSigintEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int fd = nw::installEndingSignals(30);
        raise(SIGINT);
        unsigned char byte = 0;
        if (read(fd, &byte, 1) != 1 || byte != SIGINT) _exit(3);
        raise(SIGINT);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(EndingSignalsDeathTest, OtherSignalsDuringACloseLetItFinish) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // SIGTERM then SIGHUP (a session manager), and the other orders: the close carries on and
  // ends with the program's own status.
  for (auto [first, then] : {std::pair{SIGTERM, SIGHUP}, std::pair{SIGTERM, SIGTERM}, std::pair{SIGHUP, SIGINT},
                             std::pair{SIGINT, SIGTERM}}) {
    EXPECT_EXIT(
        {
          const int fd = nw::installEndingSignals(30);
          raise(first);
          raise(then);
          unsigned char bytes[4] = {};
          // One close was asked for, however many signals came.
          if (read(fd, bytes, sizeof bytes) != 1 || bytes[0] != first) _exit(3);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << first << " then " << then;
  }
}

TEST(EndingSignalsDeathTest, ACloseLongerThanTheGracePeriodEndsWithTheFirstSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        nw::installEndingSignals(1);
        raise(SIGHUP);
        raise(SIGTERM);
        for (int i = 0; i < 50; ++i) usleep(100'000);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGHUP), "took too long");
}

}  // namespace
