#include "framework/reload_guard.h"

#include <gtest/gtest.h>

namespace nw {
namespace {

using namespace std::chrono_literals;

TEST(ReloadGuard, AllowsALimitedNumberOfReloadsWithinTheWindowThenRecovers) {
  ReloadGuard guard(3, 60s);
  const auto t0 = ReloadGuard::Clock::time_point{} + 1h;
  EXPECT_TRUE(guard.allow(t0));
  EXPECT_TRUE(guard.allow(t0 + 1s));
  EXPECT_TRUE(guard.allow(t0 + 2s));
  EXPECT_FALSE(guard.allow(t0 + 3s)) << "a renderer dying at once must not be restarted for ever";
  EXPECT_FALSE(guard.allow(t0 + 59s)) << "a refused reload must not count";
  // The first reload has left the window: one more is allowed, and only one.
  EXPECT_TRUE(guard.allow(t0 + 60s));
  EXPECT_FALSE(guard.allow(t0 + 60s));
  // A renderer that dies now and then, long apart, is always restarted.
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(guard.allow(t0 + 10min * i)) << i;
}

}  // namespace
}  // namespace nw
