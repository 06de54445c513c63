/*
 * Formats log records and keeps them in one append-only file that rotates by size. formatRecord
 * builds each line outside the lock: a UTC time, the target and message cut at UTF-8 boundaries,
 * URL queries and fragments dropped, and control characters escaped. write then takes mu_ and
 * appends the line, rotating first when it would overflow. The methods ending in Locked expect mu_
 * held: rotateLocked closes the stream, prunes old files and renames the current file to a
 * timestamped name, so openStreamLocked must follow to reopen the current path. Until open() has
 * succeeded, records reach only stdout.
 */
#include "plugins/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
  // A value outside the enumerators falls through the switch and is named "ERROR".
  return "ERROR";
}

namespace {
std::tm utc(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // gmtime_r fills the caller's tm, so concurrent writers share no static buffer.
  gmtime_r(&t, &tm);
  return tm;
}

// A URL in text ends where URL syntax ends it: at a blank, a control character or one of the
// characters a URL always carries percent-encoded. An apostrophe is a plain path character.
bool urlChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7F && c != '"' && c != '<' && c != '>' && c != '`';
}

bool schemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Appends `text` with URL queries and fragments left out (they carry tokens and personal
// data) and control characters escaped.
void appendClean(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A URL is found at a colon that has a scheme character before it and "//" after it. The
    // scheme letters themselves were already copied one by one.
    if (c == ':' && i > 0 && schemeChar(text[i - 1]) && text.substr(i + 1, 2) == "//") {
      // A URL: copied up to its query or fragment; the rest of it is left out.
      std::size_t end = i;
      while (end < text.size() && urlChar(text[end])) ++end;
      const std::string_view rest = text.substr(i, end - i);
      out.append(rest.substr(0, rest.find_first_of("?#")));
      i = end - 1;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay intact; only C0 controls and DEL
    // are escaped.
    if (u >= 0x20 && u != 0x7F) {
      out += c;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Any other control byte becomes \x and two lowercase hex digits; 0x1B, for example, is
      // written as "\x1b".
      default:
        out += "\\x";
        out += hex[u >> 4];
        out += hex[u & 15];
    }
  }
}

// The longest prefix of at most `max` bytes that does not split a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  // Here s.size() > max, so s[max] exists. The loop steps back over continuation bytes (10xxxxxx)
  // so the cut lands on the start of a sequence. For "a\xC3\xA9" with max 2, s[2] is a
  // continuation byte, n drops to 1, and the result is "a".
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// The sort key of a rotated file. counter is 0 for the unnumbered file of a second, so it sorts
// before _1, _2 and so on.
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
  const std::string_view shownTarget = utf8Prefix(target, kMaxTargetBytes);
  const std::string_view shown = utf8Prefix(message, kMaxMessageBytes);
  std::string out;
  // The 64 bytes cover the header, brackets and level name. Escapes can push the string past the
  // reserve; it then simply grows.
  out.reserve(64 + shownTarget.size() + shown.size());
  out += head;
  appendClean(out, shownTarget);
  out += "][";
  out += levelName(level);
  out += "] ";
  appendClean(out, shown);
  // The count is taken from raw byte sizes before escaping, so it matches the bytes of the message
  // that are not shown.
  if (shown.size() < message.size())
    out += " [cut: " + std::to_string(message.size() - shown.size()) + " more bytes left out]";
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
  // Any error from the directory iterator ends the scan quietly. A missing folder yields an empty
  // list.
  for (fs::directory_iterator it(settings_.dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, re))
      found.push_back({it->path(), m[1].str(), m[2].matched ? std::stoul(m[2].str()) : 0});
  }
  // Stamps are fixed-width and zero-padded, so comparing them as strings orders them by time. The
  // counter compares as a number, so _10 follows _9.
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
  // Deletes the oldest files until `keep` remain, ignoring removal errors. With 7 files and keep
  // 4, files[0] to files[2] go.
  for (std::size_t i = 0; i < files.size() - keep; ++i) fs::remove(files[i], ec);
}

void LogFile::rotateLocked() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // Prunes one below keepFiles, because the rename below adds one rotated file. With keepFiles 5,
  // four are kept and then the fifth arrives. With keepFiles 0, none are kept, yet the renamed
  // file remains.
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
  // A failed rename, for example when the current file is missing, is ignored. openStreamLocked
  // then appends to or creates the current path.
  fs::rename(currentPath(), target, ec);
}

void LogFile::openStreamLocked() {
  // Private to the user: messages can hold what the page reported.
  const int fd = ::open(currentPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // The open's 0600 applies only to a newly created file; fchmod narrows an existing one as
    // well.
    fchmod(fd, 0600);
    file_ = fdopen(fd, "ab");
    if (!file_) ::close(fd);
  }
  if (!file_) throw std::runtime_error("cannot open log file " + currentPath().string() + ": " + std::strerror(errno));
  std::error_code ec;
  auto sz = fs::file_size(currentPath(), ec);
  // Counting starts at the file's present size, so appended lines count toward maxFileSize. When
  // the size cannot be read, counting starts at 0.
  size_ = ec ? 0 : sz;
}

void LogFile::open() {
  std::lock_guard lock(mu_);
  std::error_code ec;
  fs::create_directories(settings_.dir, ec);
  if (ec) throw std::runtime_error("cannot create log folder " + settings_.dir.string() + ": " + ec.message());
  fs::permissions(settings_.dir, fs::perms::owner_all, ec);
  for (const auto& rotated : rotatedFiles()) fs::permissions(rotated, fs::perms::owner_read | fs::perms::owner_write, ec);
  auto sz = fs::file_size(currentPath(), ec);
  // A file already at its cap is rotated before it is opened. Otherwise, including when no file
  // exists yet, only older rotations are pruned.
  if (!ec && sz >= settings_.maxFileSize)
    rotateLocked();
  else
    pruneLocked(settings_.keepFiles);
  openStreamLocked();
}

void LogFile::write(LogLevel level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  // The record is formatted before the lock is taken, which keeps the critical section to file
  // work only.
  std::string line = formatRecord(clock_(), level, target, message);
  std::lock_guard lock(mu_);
  if (file_) {
    // The size_ > 0 test lets an empty file take any line, even one larger than maxFileSize, so a
    // single huge record cannot rotate again and again. With a cap of 1000, size_ 950 and a line
    // of 80 bytes, 1030 exceeds the cap and the file rotates first.
    if (size_ > 0 && size_ + line.size() > settings_.maxFileSize) {
      rotateLocked();
      try {
        openStreamLocked();
      } catch (const std::exception&) {
        // After a failed reopen, file_ stays null. Every later write then skips the file and only
        // reaches stdout.
        file_ = nullptr;
      }
    }
    if (file_ && std::fwrite(line.data(), 1, line.size(), file_) == line.size()) {
      std::fflush(file_);
      // size_ advances only when the whole line was written.
      size_ += line.size();
    }
  }
  if (settings_.toStdout) {
    // stdout is also written under mu_, so lines from different threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace nw::logging
