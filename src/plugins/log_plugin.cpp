/*
 * Connects the page's "log" command to a LogFile in the application's log folder. initialize
 * builds and opens the file. If open throws, the exception propagates and file_ stays empty.
 * handle checks the arguments, maps the page's number to a LogLevel through pageLogLevel, builds a
 * "webview" target and forwards the record to write.
 */
#include "plugins/log_plugin.h"

namespace nw::plugins {

void LogPlugin::initialize(AppHandle& app, const nlohmann::json&) {
  // A copy is taken, so the stored settings_ keep their own dir.
  auto s = settings_;
  s.dir = app.paths().logDir;
  // The local app-data folder holds the log and the web profile (local storage): private.
  std::error_code ec;
  std::filesystem::create_directories(app.paths().localData, ec);
  std::filesystem::permissions(app.paths().localData, std::filesystem::perms::owner_all, ec);
  auto file = std::make_unique<logging::LogFile>(std::move(s));
  file->open();
  // file_ is set only once open() has succeeded.
  file_ = std::move(file);
}

void LogPlugin::write(LogLevel level, std::string_view target, std::string_view message) {
  if (file_) file_->write(level, target, message);
}

std::optional<LogLevel> pageLogLevel(const nlohmann::json& level) {
  // Read as the full 64-bit value: a narrower read would wrap 4294967300 round to 4.
  if (!level.is_number_integer()) return std::nullopt;
  // An unsigned value above 5 is refused before the signed read. For example, 4294967300 is
  // refused here instead of reaching the switch.
  if (level.is_number_unsigned() && level.get<std::uint64_t>() > 5) return std::nullopt;
  switch (level.get<std::int64_t>()) {
    case 1: return LogLevel::Trace;
    case 2: return LogLevel::Debug;
    case 3: return LogLevel::Info;
    case 4: return LogLevel::Warn;
    case 5: return LogLevel::Error;
    default: return std::nullopt;
  }
}

bool LogPlugin::handle(AppHandle&, const CommandRequest& req, Responder respond) {
  if (req.command != "log") return false;
  const auto& a = req.args;
  auto level = a.is_object() && a.contains("level") ? pageLogLevel(a["level"]) : std::nullopt;
  // The comma operator rejects, and the command still counts as handled.
  if (!level) return respond.reject("invalid log level"), true;
  if (!a.contains("message") || !a["message"].is_string()) return respond.reject("invalid log message"), true;
  std::string target = "webview";
  if (a.contains("location") && a["location"].is_string() && !a["location"].get<std::string>().empty())
    target += ":" + a["location"].get<std::string>();
  write(*level, target, a["message"].get<std::string>());
  respond.resolveNull();
  return true;
}

}  // namespace nw::plugins
