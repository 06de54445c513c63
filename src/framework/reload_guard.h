// Whether a page whose renderer process died is loaded again. A renderer that dies as
// soon as it starts (a broken GPU driver, memory exhausted at once) would otherwise be
// restarted for ever, each time closing and reopening everything the page holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace nw {

class ReloadGuard {
 public:
  using Clock = std::chrono::steady_clock;

  ReloadGuard(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

  // True, and counted, while fewer than `limit` reloads were allowed within `window` before `now`.
  bool allow(Clock::time_point now);

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> allowed_;  // oldest first
};

}  // namespace nw
