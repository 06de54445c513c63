// The managed MIDI state: one lock around one input back end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"

namespace nw::midi {

// A mutual-exclusion lock whose whole state is one byte: no poisoning, no
// re-entry, blocking without time-out. Use with std::lock_guard so that it is
// released on every way out.
class MidiLock {
 public:
  void lock() noexcept {
    std::uint8_t expected = 0;
    while (!state_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      state_.wait(1, std::memory_order_relaxed);
      expected = 0;
    }
  }
  void unlock() noexcept {
    state_.store(0, std::memory_order_release);
    state_.notify_one();
  }

 private:
  std::atomic<std::uint8_t> state_{0};
};

// Names of the input ports, or an error text.
struct PortListResult {
  std::vector<std::string> names;
  std::optional<std::string> error;
};

// An error text, or nothing on success.
using OpenPortResult = std::optional<std::string>;

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  virtual PortListResult list_ports() = 0;
  // The port name is lent for the call. The application handle goes to the
  // input callback of the new connection, which emits the note events through
  // it until the connection is closed.
  virtual OpenPortResult open_port(std::string_view port_name, AppHandle* app) = 0;
  virtual void close_port() noexcept = 0;
};

struct MidiState {
  explicit MidiState(std::unique_ptr<MidiBackend> b) : backend(std::move(b)) {}
  MidiLock lock;
  std::unique_ptr<MidiBackend> backend;  // used only while `lock` is held
};

}  // namespace nw::midi
