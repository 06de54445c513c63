// A stand-in for the running application that records events and log lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace nw::test {

struct Emitted {
  std::string event;
  std::string payload;
};

// Stores emitted events and warning messages under one mutex, since emit may be called from
// another thread, and emit wakes waitForEvents through the condition variable. Only Warn-level
// messages are kept, and the log target is dropped.
class MidiFakeApp : public AppHandle {
 public:
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({event, payload});
    cv_.notify_all();
  }
  const AppPaths& paths() const override { return paths_; }
  void log(LogLevel level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mu_);
    if (level == LogLevel::Warn) warnings_.emplace_back(message);
    (void)target;
  }
  StateStore& state() override { return state_; }

  // Returns a copy taken under the lock, so callers can read it while events keep arriving.
  std::vector<Emitted> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Waits until at least `count` events have been emitted.
  std::vector<Emitted> waitForEvents(std::size_t count,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    std::unique_lock lock(mu_);
    // Returns when the timeout passes even if fewer events came, so callers compare the returned
    // size.
    cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<std::string> warnings() {
    std::lock_guard lock(mu_);
    return warnings_;
  }

 private:
  AppPaths paths_;
  StateStore state_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Emitted> events_;
  std::vector<std::string> warnings_;
};

// A command's answer.
struct Reply {
  bool answered = false;
  bool ok = false;
  std::string json;
  Responder responder() {
    // The responder writes into this Reply through the captured this pointer, so it must run while
    // the Reply lives at the same address.
    return Responder([this](bool isOk, std::string body) {
      answered = true;
      ok = isOk;
      json = std::move(body);
    });
  }
};

}  // namespace nw::test
