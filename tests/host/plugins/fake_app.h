// A stand-in for the running application: real folders, recorded log lines.
#pragma once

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

}  // namespace nw::test
