// Time from a byte written to a virtual MIDI port to the host's emit of "midi-note-on",
// through the whole host path (reader thread, parser, driver callback, note callback).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "midi/winmm_backend.h"

namespace {

std::int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr int kNotes = 1000;
constexpr int kChords = 50;

// Records when each note-on was emitted; no allocation on the emit path.
class TimingApp : public nw::AppHandle {
 public:
  TimingApp() { stamps_.resize(kNotes + 4 * kChords + 64); }
  void emit(const std::string& event, const std::string&) override {
    if (event != "midi-note-on") return;
    const int i = count_.load(std::memory_order_relaxed);
    if (i < int(stamps_.size())) stamps_[i] = nowNs();
    count_.store(i + 1, std::memory_order_release);
  }
  const nw::AppPaths& paths() const override { return paths_; }
  void log(nw::LogLevel, std::string_view, std::string_view) override {}
  nw::StateStore& state() override { return state_; }

  int count() const { return count_.load(std::memory_order_acquire); }
  std::int64_t at(int i) const { return stamps_[i]; }
  void waitFor(int n) const {
    const auto deadline = nowNs() + 5'000'000'000;
    while (count() < n && nowNs() < deadline) std::this_thread::yield();
  }

 private:
  std::vector<std::int64_t> stamps_;
  std::atomic<int> count_{0};
  nw::AppPaths paths_;
  nw::StateStore state_;
};

double pct(const std::vector<double>& sorted, double p) {
  const std::size_t i = std::min(sorted.size() - 1, std::size_t(std::max(0.0, p / 100.0 * sorted.size() - 1e-9)));
  return sorted[i];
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

  std::mt19937 rng(2026);
  std::vector<std::int64_t> written;
  written.reserve(kNotes);
  for (int i = 0; i < kNotes; ++i) {
    const unsigned char note[3] = {0x90, std::uint8_t(36 + i % 48), std::uint8_t(64 + i % 60)};
    written.push_back(nowNs());
    if (write(fd, note, 3) != 3) return 1;
    app.waitFor(i + 1);
    const int r = int(rng() % 100);
    if (r >= 15) std::this_thread::sleep_for(std::chrono::microseconds(r < 90 ? 1000 + rng() % 12000 : 20000 + rng() % 60000));
  }
  std::vector<double> latency;
  for (int i = 0; i < kNotes; ++i) latency.push_back((app.at(i) - written[i]) / 1e6);
  std::sort(latency.begin(), latency.end());

  std::vector<double> spread;
  for (int c = 0; c < kChords; ++c) {
    const unsigned char chord[12] = {0x90, 60, 80, 0x90, 64, 80, 0x90, 67, 80, 0x90, 72, 80};
    const int base = app.count();
    if (write(fd, chord, sizeof chord) != sizeof chord) return 1;
    app.waitFor(base + 4);
    spread.push_back((app.at(base + 3) - app.at(base)) / 1e6);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::sort(spread.begin(), spread.end());

  close(fd);
  backend.close_port();
  fs::remove_all(dir);

  std::printf("MIDI latency, virtual port -> host emit (no web view), %d notes at uneven intervals:\n", kNotes);
  std::printf("  p50 %.3f ms   p95 %.3f ms   p99 %.3f ms   max %.3f ms\n", pct(latency, 50), pct(latency, 95),
              pct(latency, 99), latency.back());
  std::printf("  four-note chord spread over %d chords: p50 %.3f ms   max %.3f ms\n\n", kChords, pct(spread, 50),
              spread.back());
  return 0;
}
