// The program's start-up: the application context built into the executable, the set-up
// hook, and `run`, the body of the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/app.h"

namespace nw::app {

// Runs on the start-up thread; takes the asset object made on the main thread.
Context generate_app_context(std::unique_ptr<EmbeddedAssets> assets);

// The set-up hook: app-data migration happens earlier (before the database opens); here
// the late plug-ins are registered and the MIDI state is created.
std::optional<std::string> setup_app(App& app);

// Never returns: the process ends with the application's exit code.
[[noreturn]] void run(int argc, char** argv);

}  // namespace nw::app
