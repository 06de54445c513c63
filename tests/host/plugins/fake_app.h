// A stand-in for the running application: real folders, recorded log lines.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace nw::test {

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

class FakeApp : public AppHandle {
 public:
  explicit FakeApp(std::filesystem::path root) {
    paths_.appData = root / "config" / "example.studios.notewarden";
    paths_.localData = root / "data" / "example.studios.notewarden";
    paths_.logDir = paths_.localData / "logs";
  }
  void emit(const std::string&, const std::string&) override {}
  const AppPaths& paths() const override { return paths_; }
  void log(LogLevel level, std::string_view target, std::string_view message) override {
    std::lock_guard lock(mu_);
    logs.push_back({level, std::string(target), std::string(message)});
  }
  StateStore& state() override { return state_; }

  std::vector<LogRecord> logs;

 private:
  AppPaths paths_;
  StateStore state_;
  std::mutex mu_;
};

// A command's answer, waited for from the test thread.
struct Answer {
  bool ok = false;
  std::string json;
};

class Call {
 public:
  Responder responder() {
    return Responder([p = promise_](bool ok, std::string json) { p->set_value({ok, std::move(json)}); });
  }
  Answer get() { return future_.get(); }
  bool ready() { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  std::shared_ptr<std::promise<Answer>> promise_ = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future_ = promise_->get_future();
};

// Runs one command on a plug-in and waits for its answer.
inline Answer invoke(Plugin& plugin, AppHandle& app, const std::string& command, nlohmann::json args) {
  Call call;
  const bool known = plugin.handle(app, {command, std::move(args), "main"}, call.responder());
  if (!known) return {false, "\"unknown command\""};
  return call.get();
}

// A fresh temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    auto base = std::filesystem::temp_directory_path() / "nw-plugins-XXXXXX";
    std::string s = base.string();
    if (!mkdtemp(s.data())) throw std::runtime_error("mkdtemp failed");
    path_ = s;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets or clears the immutable flag of a folder (needs root and a file system that has
// it): such a folder can be neither renamed nor written into, whoever asks.
inline bool setImmutable(const std::filesystem::path& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Makes a folder refuse changes for the duration of a scope: immutable where that is
// possible (root), else read-only (anyone else). `error` is what the system then says.
class LockedDir {
 public:
  explicit LockedDir(std::filesystem::path dir) : dir_(std::move(dir)) {
    if (setImmutable(dir_, true)) {
      immutable_ = true;
      error = "Operation not permitted (os error 1)";
    } else if (::geteuid() != 0) {
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      error = "Permission denied (os error 13)";
    }
  }
  ~LockedDir() {
    if (immutable_)
      setImmutable(dir_, false);
    else
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  }
  bool locked() const { return !error.empty(); }
  std::string error;

 private:
  std::filesystem::path dir_;
  bool immutable_ = false;
};

}  // namespace nw::test
