// Stack-overflow reporting, in child processes (gtest death tests): the report names the
// thread and the process ends with SIGABRT; other faults keep their own signal.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "base/thread_guard.h"

namespace {

// Each frame holds a page the compiler cannot drop, so the stack runs out quickly.
__attribute__((noinline)) int recurse(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  page[4095] = page[0];
  return recurse(depth + 1) + page[4095];
}

void overflowOnThread(const char* name) {
  nw::installFatalSignalReport();
  std::thread t([name] {
    nw::ThreadGuard guard(name);
    recurse(0);
  });
  t.join();
}

TEST(ThreadGuardDeathTest, AnOverflowOnASecondThreadIsReportedByNameAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(overflowOnThread("sql-worker"), ::testing::KilledBySignal(SIGABRT),
              "thread 'sql-worker' has overflowed its stack");
}

TEST(ThreadGuardDeathTest, AnOverflowOnTheFirstThreadIsReportedToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        nw::installFatalSignalReport();
        nw::ThreadGuard guard("main", false);
        recurse(0);
      },
      ::testing::KilledBySignal(SIGABRT), "thread 'main' has overflowed its stack");
}

TEST(ThreadGuardDeathTest, OtherFaultsEndWithTheirOwnSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        nw::installFatalSignalReport();
        nw::ThreadGuard guard("worker");
        *static_cast<volatile int*>(nullptr) = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "^$");
  EXPECT_EXIT(
      {
        nw::installFatalSignalReport();
        nw::ThreadGuard guard("worker");
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "^$");
}

}  // namespace
