// The host's log file: record format, level filter, size-based rotation with pruning.
// Plain C++ so it can be tested over real files without Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"

namespace nw::logging {

struct LogFileSettings {
  std::filesystem::path dir;           // created when missing
  std::string baseName = "notewarden";  // ".log" is appended
  std::uint64_t maxFileSize = 1'000'000;
  std::size_t keepFiles = 5;           // rotated files kept
  LogLevel level = LogLevel::Warn;     // lowest level written
  bool toStdout = true;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// A record's message is cut beyond this many bytes, so one call cannot fill the log's budget.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
inline constexpr std::size_t kMaxTargetBytes = 1024;

const char* levelName(LogLevel level);
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", UTC. Control characters in the target and
// the message are escaped (one call is one line), queries and fragments of URLs are left out,
// and a message longer than kMaxMessageBytes is cut and says so.
std::string formatRecord(std::chrono::system_clock::time_point when, LogLevel level, std::string_view target,
                         std::string_view message);

class LogFile {
 public:
  explicit LogFile(LogFileSettings settings, Clock clock = [] { return std::chrono::system_clock::now(); });
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the folder, rotates or prunes, opens the file. Throws std::runtime_error on failure.
  void open();
  // Levels outside the known range are never written.
  bool enabled(LogLevel level) const {
    return level >= settings_.level && level >= LogLevel::Trace && level <= LogLevel::Error;
  }
  // Writes one record if its level passes; failures to write are ignored. Thread-safe.
  void write(LogLevel level, std::string_view target, std::string_view message);

  std::filesystem::path currentPath() const;
  // Rotated files, oldest first.
  std::vector<std::filesystem::path> rotatedFiles() const;

 private:
  void rotateLocked();
  void pruneLocked(std::size_t keep);
  void openStreamLocked();

  LogFileSettings settings_;
  Clock clock_;
  mutable std::mutex mu_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace nw::logging
