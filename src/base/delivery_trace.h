// When each event sent from a driver thread passed each hop on its way to the page, on the
// monotonic clock: the driver thread's wake, the post to the main thread, the main thread
// taking it up, and the main thread done handing it to the web channel. Only the test build
// stamps anything; the MIDI latency benchmark reads the stamps to tell the hops apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::trace {

std::int64_t monotonicNs();

// The wake of the delivery under way on the calling thread; 0 for none.
void setThreadWake(std::int64_t ns);
std::int64_t threadWake();

struct Delivery {
  std::string event;
  std::int64_t wake = 0;
  std::int64_t posted = 0;
  std::int64_t taken = 0;
  std::int64_t handed = 0;
};

// Kept in order, up to a bound (later ones are dropped) until taken.
void record(Delivery delivery);
std::vector<Delivery> take();

}  // namespace nw::trace
