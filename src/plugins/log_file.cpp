#include "plugins/log_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace nw::logging {
namespace fs = std::filesystem;

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "ERROR";
}

namespace {
std::tm utc(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

struct Rotated {
  fs::path path;
  std::string stamp;
  unsigned long counter;
};
}  // namespace

std::string formatRecord(std::chrono::system_clock::time_point when, LogLevel level, std::string_view target,
                         std::string_view message) {
  std::tm tm = utc(when);
  char head[32];
  std::snprintf(head, sizeof head, "[%04d-%02d-%02d][%02d:%02d:%02d][", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out;
  out.reserve(40 + target.size() + message.size());
  out += head;
  out += target;
  out += "][";
  out += levelName(level);
  out += "] ";
  out += message;
  out += '\n';
  return out;
}

LogFile::LogFile(LogFileSettings settings, Clock clock) : settings_(std::move(settings)), clock_(std::move(clock)) {}

LogFile::~LogFile() {
  if (file_) std::fclose(file_);
}

fs::path LogFile::currentPath() const { return settings_.dir / (settings_.baseName + ".log"); }

std::vector<fs::path> LogFile::rotatedFiles() const {
  // <base>_YYYY-MM-DD_HH-MM-SS.log, or with _<n> when several rotations fell in one second.
  const std::regex re("^" + settings_.baseName +
                      R"(_(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})(?:_(\d{1,9}))?\.log$)");
  std::vector<Rotated> found;
  std::error_code ec;
  for (fs::directory_iterator it(settings_.dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, re))
      found.push_back({it->path(), m[1].str(), m[2].matched ? std::stoul(m[2].str()) : 0});
  }
  std::sort(found.begin(), found.end(),
            [](const Rotated& a, const Rotated& b) { return std::tie(a.stamp, a.counter) < std::tie(b.stamp, b.counter); });
  std::vector<fs::path> out;
  for (auto& r : found) out.push_back(r.path);
  return out;
}

void LogFile::pruneLocked(std::size_t keep) {
  auto files = rotatedFiles();
  if (files.size() <= keep) return;
  std::error_code ec;
  for (std::size_t i = 0; i < files.size() - keep; ++i) fs::remove(files[i], ec);
}

void LogFile::rotateLocked() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  pruneLocked(settings_.keepFiles > 0 ? settings_.keepFiles - 1 : 0);
  std::tm tm = utc(clock_());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  fs::path target = settings_.dir / (settings_.baseName + "_" + stamp + ".log");
  // Two rotations within one second must not overwrite each other.
  for (unsigned n = 1; fs::exists(target); ++n)
    target = settings_.dir / (settings_.baseName + "_" + stamp + "_" + std::to_string(n) + ".log");
  std::error_code ec;
  fs::rename(currentPath(), target, ec);
}

void LogFile::openStreamLocked() {
  file_ = std::fopen(currentPath().c_str(), "ab");
  if (!file_) throw std::runtime_error("cannot open log file " + currentPath().string() + ": " + std::strerror(errno));
  std::error_code ec;
  auto sz = fs::file_size(currentPath(), ec);
  size_ = ec ? 0 : sz;
}

void LogFile::open() {
  std::lock_guard lock(mu_);
  std::error_code ec;
  fs::create_directories(settings_.dir, ec);
  if (ec) throw std::runtime_error("cannot create log folder " + settings_.dir.string() + ": " + ec.message());
  auto sz = fs::file_size(currentPath(), ec);
  if (!ec && sz >= settings_.maxFileSize)
    rotateLocked();
  else
    pruneLocked(settings_.keepFiles);
  openStreamLocked();
}

void LogFile::write(LogLevel level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::string line = formatRecord(clock_(), level, target, message);
  std::lock_guard lock(mu_);
  if (file_) {
    if (size_ > 0 && size_ + line.size() > settings_.maxFileSize) {
      rotateLocked();
      try {
        openStreamLocked();
      } catch (const std::exception&) {
        file_ = nullptr;
      }
    }
    if (file_ && std::fwrite(line.data(), 1, line.size(), file_) == line.size()) {
      std::fflush(file_);
      size_ += line.size();
    }
  }
  if (settings_.toStdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace nw::logging
