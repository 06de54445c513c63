/*
 * Sliding-window limit: timestamps older than the window are dropped before the count.
 */
#include "framework/reload_guard.h"

namespace nw {

bool ReloadGuard::allow(Clock::time_point now) {
  while (!allowed_.empty() && now - allowed_.front() >= window_) allowed_.pop_front();
  if (allowed_.size() >= limit_) return false;
  allowed_.push_back(now);
  return true;
}

}  // namespace nw
