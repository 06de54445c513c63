// The framework: builder, the running application, its window with the web view, the asset
// scheme, the command bridge with invocation key and capability checks, and events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/assets.h"
#include "framework/plugin.h"

namespace nw {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // path within the embedded assets
  int width = 800, height = 600;   // inner size, logical pixels
  int minWidth = 0, minHeight = 0;
  bool resizable = true;
  bool maximizable = true;
};

struct AppConfig {
  std::string productName;
  std::string identifier;
  std::string version;
  std::vector<WindowConfig> windows;
  CspPolicy csp;
  nlohmann::json pluginSettings = nlohmann::json::object();  // per plug-in name
};

struct PackageInfo {
  std::string name, version, description, authors, packageName;
};

struct Context {
  AppConfig config;
  PackageInfo package;
  std::span<const std::uint8_t> icon;  // 32 x 32 RGBA, rows top to bottom
  std::unique_ptr<EmbeddedAssets> assets;
};

// Origin of the embedded pages. It keys the web view's local storage: never change it.
inline constexpr std::string_view kAssetScheme = "notewarden";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "notewarden://localhost";

// Events the framework emits about the window.
inline constexpr std::string_view kWindowResizedEvent = "window-resized";         // {"width","height"} physical px
inline constexpr std::string_view kWindowCloseRequestedEvent = "window-close-requested";  // null

// The query with which the page is loaded again after its renderer process died, so the
// page can tell the player and start afresh ("?recovered=renderer").
inline constexpr std::string_view kRecoveredQueryKey = "recovered";
inline constexpr std::string_view kRecoveredRenderer = "renderer";

// Thrown by start-up code for a failure that ends the process with status 101.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The running application as the set-up hook sees it.
class App : public AppHandle {
 public:
  // Registers and initialises a plug-in at once; throwing means the plug-in failed.
  virtual void registerPlugin(std::unique_ptr<Plugin> plugin) = 0;
};

using SetupHook = std::function<std::optional<std::string>(App& app)>;  // error text ends start-up
using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

class Builder {
 public:
  Builder();  // draws the invocation key
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  Builder& invokeHandler(InvokeHandler handler);
  // Runs just before the named plug-in is initialised (after the earlier ones).
  Builder& beforePluginInit(std::string pluginName, std::function<void(AppHandle&)> fn);
  Builder& onExit(std::function<void(AppHandle&)> fn);
  // Runs on the main thread whenever the window's page is replaced by a new document (a
  // reload, a navigation, a renderer started again after it died), before the new page
  // can send a command: what was opened for the old page is released here.
  Builder& onPageReset(std::function<void(AppHandle&)> fn);
  // Where AppHandle::log goes (the log plug-in's file).
  Builder& logSink(LogSink sink);

  // Builds the application (plug-ins initialised in order; a failure throws FatalError with
  // "error while running application: ..."), opens the windows, runs the set-up hook and the
  // event loop. Returns the exit code.
  int run(Context context, int argc, char** argv);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Must run before the first QApplication of the process.
void registerAssetScheme();

}  // namespace nw
