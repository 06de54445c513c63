/*
 * Keeps two kinds of stamps. A thread-local slot holds the wake of the delivery under way on each
 * thread. A mutex-guarded list shared by the process holds up to 20000 deliveries; take swaps it
 * out, so each call returns only what was recorded since the previous one.
 */
#include "base/delivery_trace.h"

#include <time.h>

#include <mutex>

namespace nw::trace {
namespace {

constexpr std::size_t kMaxKept = 20'000;

thread_local std::int64_t wakeOfThisThread = 0;
std::mutex mu;
std::vector<Delivery> kept;

}  // namespace

std::int64_t monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void setThreadWake(std::int64_t ns) { wakeOfThisThread = ns; }
std::int64_t threadWake() { return wakeOfThisThread; }

void record(Delivery delivery) {
  std::lock_guard lock(mu);
  if (kept.size() < kMaxKept) kept.push_back(std::move(delivery));
}

std::vector<Delivery> take() {
  std::lock_guard lock(mu);
  std::vector<Delivery> out;
  out.swap(kept);
  return out;
}

}  // namespace nw::trace
