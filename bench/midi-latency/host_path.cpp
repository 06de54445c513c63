// Time from a byte written to a virtual MIDI port to the host's emit of "midi-note-on",
// through the whole host path (reader thread, parser, driver callback, note callback), told
// apart into its two hops: the byte written to the reader thread's wake, and the reader's
// wake to the emit. Measured idle, then again beside busy processes this benchmark starts.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/delivery_trace.h"
#include "midi/winmm_backend.h"
#include "platform/realtime.h"

namespace {

std::int64_t nowNs() { return nw::trace::monotonicNs(); }

constexpr int kNotes = 1000;
constexpr int kChords = 50;
const int kBusy = std::max(1, std::atoi(std::getenv("NW_BENCH_BUSY") ? std::getenv("NW_BENCH_BUSY") : "4"));

// Records when each note-on was emitted and when its reader woke; no allocation on the
// emit path.
class TimingApp : public nw::AppHandle {
 public:
  TimingApp() { stamps_.resize(2 * (kNotes + 4 * kChords + 64)); }
  void emit(const std::string& event, const std::string&) override {
    if (event != "midi-note-on") return;
    const int i = count_.load(std::memory_order_relaxed);
    if (i < int(stamps_.size())) {
      stamps_[i].emitted = nowNs();
      stamps_[i].wake = nw::trace::threadWake();
      stamps_[i].realtime = (::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
    }
    count_.store(i + 1, std::memory_order_release);
  }
  const nw::AppPaths& paths() const override { return paths_; }
  void log(nw::LogLevel, std::string_view, std::string_view) override {}
  nw::StateStore& state() override { return state_; }

  struct Stamp {
    std::int64_t wake = 0;
    std::int64_t emitted = 0;
    bool realtime = false;
  };
  int count() const { return count_.load(std::memory_order_acquire); }
  const Stamp& at(int i) const { return stamps_[i]; }
  void waitFor(int n) const {
    const auto deadline = nowNs() + 5'000'000'000;
    while (count() < n && nowNs() < deadline) std::this_thread::yield();
  }

 private:
  std::vector<Stamp> stamps_;
  std::atomic<int> count_{0};
  nw::AppPaths paths_;
  nw::StateStore state_;
};

double pct(const std::vector<double>& sorted, double p) {
  const std::size_t i = std::min(sorted.size() - 1, std::size_t(std::max(0.0, p / 100.0 * sorted.size() - 1e-9)));
  return sorted[i];
}

void line(const char* label, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("  %-26s p50 %.3f ms   p95 %.3f ms   p99 %.3f ms   max %.3f ms\n", label, pct(v, 50), pct(v, 95),
              pct(v, 99), v.back());
}

std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Busy processes that spin until killed, as other programs keeping the cores busy.
std::vector<pid_t> startBusy(int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      volatile unsigned long x = 0;
      for (;;) x = x + 1;
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void stopBusy(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
}

// One pass: notes at uneven intervals, then four-note chords written at once.
bool measure(const char* title, int fd, TimingApp& app, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const int first = app.count();
  std::vector<std::int64_t> written;
  std::vector<double> writing;
  written.reserve(kNotes);
  for (int i = 0; i < kNotes; ++i) {
    const unsigned char note[3] = {0x90, std::uint8_t(36 + i % 48), std::uint8_t(64 + i % 60)};
    written.push_back(nowNs());
    if (write(fd, note, 3) != 3) return false;
    writing.push_back((nowNs() - written.back()) / 1e6);
    app.waitFor(first + i + 1);
    const int r = int(rng() % 100);
    if (r >= 15) std::this_thread::sleep_for(std::chrono::microseconds(r < 90 ? 1000 + rng() % 12000 : 20000 + rng() % 60000));
  }
  std::vector<double> total, toWake, wakeToEmit;
  int realtime = 0;
  for (int i = 0; i < kNotes; ++i) {
    const auto& s = app.at(first + i);
    total.push_back((s.emitted - written[i]) / 1e6);
    toWake.push_back((s.wake - written[i]) / 1e6);
    wakeToEmit.push_back((s.emitted - s.wake) / 1e6);
    realtime += s.realtime;
  }

  std::vector<double> spread;
  for (int c = 0; c < kChords; ++c) {
    const unsigned char chord[12] = {0x90, 60, 80, 0x90, 64, 80, 0x90, 67, 80, 0x90, 72, 80};
    const int base = app.count();
    if (write(fd, chord, sizeof chord) != sizeof chord) return false;
    app.waitFor(base + 4);
    spread.push_back((app.at(base + 3).emitted - app.at(base).emitted) / 1e6);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::sort(spread.begin(), spread.end());

  std::printf("MIDI latency, virtual port -> host emit (no web view), %d notes at uneven intervals, %s\n", kNotes, title);
  std::printf("  (load average %s; reader thread at real-time priority for %d of %d notes)\n", loadAverage().c_str(),
              realtime, kNotes);
  line("byte written -> reader wake", toWake);
  line("  (the writer's own write call)", writing);
  line("reader wake -> emit", wakeToEmit);
  line("whole host path", total);
  std::printf("  four-note chord spread over %d chords: p50 %.3f ms   max %.3f ms\n", kChords, pct(spread, 50),
              spread.back());
  return true;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("nw-midi-latency-" + std::to_string(getpid()));
  fs::create_directories(dir);
  setenv("NOTEWARDEN_VIRTUAL_MIDI_DIR", dir.c_str(), 1);
  const fs::path port = dir / "Bench Keys";
  if (mkfifo(port.c_str(), 0600) != 0) return 1;

  TimingApp app;
  nw::midi::WinMmMidiBackend backend;
  if (auto error = backend.open_port("Bench Keys", &app)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  const int fd = open(port.c_str(), O_WRONLY);
  // This thread stands for the device and its driver, which no busy process delays: where
  // the system allows it, it runs at real-time priority too, below the reader's.
  const bool writerRealtime = nw::platform::raiseThreadToRealtime(nw::platform::kReaderRealtimePriority / 2);
  std::printf("(writer thread at %s priority)\n", writerRealtime ? "real-time" : "normal");

  bool ok = measure("idle:", fd, app, 2026);
  if (ok) {
    const auto busy = startBusy(kBusy);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string title = "beside " + std::to_string(kBusy) + " busy processes:";
    ok = measure(title.c_str(), fd, app, 2027);
    stopBusy(busy);
  }

  close(fd);
  backend.close_port();
  fs::remove_all(dir);
  std::printf("  (target: whole host path p99 <= 0.5 ms beside the busy processes)\n\n");
  return ok ? 0 : 1;
}
