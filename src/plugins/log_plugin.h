// The log plug-in: the host's log file and the page's "plugin:log|log" command.
#pragma once

#include <memory>

#include "framework/plugin.h"
#include "plugins/log_file.h"

namespace nw::plugins {

class LogPlugin final : public Plugin {
 public:
  // `settings.dir` is ignored: the file goes to the application's log folder.
  explicit LogPlugin(logging::LogFileSettings settings) : settings_(std::move(settings)) {}
  std::string name() const override { return "log"; }
  void initialize(AppHandle& app, const nlohmann::json& config) override;
  bool handle(AppHandle& app, const CommandRequest& req, Responder respond) override;
  // Records written before the plug-in is initialised are dropped.
  void write(LogLevel level, std::string_view target, std::string_view message);

 private:
  logging::LogFileSettings settings_;
  std::unique_ptr<logging::LogFile> file_;
};

// The page numbers levels 1 trace .. 5 error; anything else is refused.
std::optional<LogLevel> pageLogLevel(const nlohmann::json& level);

}  // namespace nw::plugins
