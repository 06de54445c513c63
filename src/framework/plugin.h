// The contract between the framework and everything that plugs into it:
// plug-ins, the program's own command handler and the set-up hook.
#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace nw {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

// Per-user folders of this application identifier.
struct AppPaths {
  std::filesystem::path appData;    // roaming app data = configuration folder (database)
  std::filesystem::path localData;  // local app data (logs/, web profile)
  std::filesystem::path logDir;     // localData / "logs"
};

// Large answers wait for the page within this many bytes in all; a plug-in refuses to build
// an answer larger than that, since it could never be delivered.
inline constexpr std::size_t kMaxLargeAnswerBytes = std::size_t{256} << 20;

// Answers one command exactly once, from any thread. A rejection carries a plain text.
class Responder {
 public:
  using Fn = std::function<void(bool ok, std::string json)>;
  Responder() = default;
  explicit Responder(Fn fn) : fn_(std::make_shared<Fn>(std::move(fn))) {}
  void resolve(std::string json) const { send(true, std::move(json)); }
  void resolveNull() const { send(true, "null"); }
  void reject(std::string_view message) const { send(false, nlohmann::json(std::string(message)).dump()); }

 private:
  void send(bool ok, std::string json) const {
    if (fn_ && *fn_) {
      auto fn = std::move(*fn_);
      *fn_ = nullptr;
      fn(ok, std::move(json));
    }
  }
  std::shared_ptr<Fn> fn_;
};

// Typed state map: keeps the first value of a type, refuses later ones.
class StateStore {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::any> values_;
};

// What plug-ins and handlers see of the running application.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Emits an event to every page. Safe from any thread; events keep their order.
  virtual void emit(const std::string& event, const std::string& payloadJson) = 0;
  virtual const AppPaths& paths() const = 0;
  virtual void log(LogLevel level, std::string_view target, std::string_view message) = 0;
  virtual StateStore& state() = 0;
};

struct CommandRequest {
  std::string command;   // without the "plugin:<name>|" prefix for plug-ins
  nlohmann::json args;   // the page's argument object (64-bit integers survive)
  std::string window;    // label of the calling window
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called while the application is built, in registration order; throwing ends start-up.
  virtual void initialize(AppHandle& app, const nlohmann::json& config) { (void)app, (void)config; }
  // Returns false for a command this plug-in does not know.
  virtual bool handle(AppHandle& app, const CommandRequest& req, Responder respond) = 0;
  // Called on the main thread when the page that sent every command so far has ended (another
  // page has started sending, or its renderer died), before any command of a later page.
  virtual void pageEnded(AppHandle& app) { (void)app; }
  // Called once when the application exits, on the main thread.
  virtual void shutdown() {}
};

// The program's own commands (those without the "plugin:" prefix).
// Returns false when the command is not one of its own.
using InvokeHandler = std::function<bool(AppHandle& app, const CommandRequest& req, Responder respond)>;

}  // namespace nw
