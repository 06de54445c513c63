/*
 * Drives start-up. run assembles a Builder with the log, sql, opener, http, fs and dialog plug-ins
 * in that order and a log sink routed to the log plug-in. It adds the optional migration hook, the
 * set-up hook, and a command handler that tries account sessions before MIDI. It builds the
 * Context on a thread with an 8 MiB stack, hands it to Builder::run and exits with its code.
 * setup_app registers the updater and process plug-ins after the early ones and creates the MIDI
 * state; an exception from either registration becomes the returned error text.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/app.h"
#include "base/thread_guard.h"
#include "midi/midi_bridge.h"
#include "plugins/account_session.h"
#include "plugins/log_plugin.h"
#include "plugins/plugins.h"
#ifdef NW_HAVE_MIGRATION
#include "app/migration.h"
#endif

extern const nw::AssetTable nw_embedded_assets;

namespace nw::app {
namespace {

// 8 * 1024 * 1024 = 8 MiB, the size named in the error message below.
constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

// Carries the assets into the start-up thread and the built context back; the main thread reads
// result only after pthread_join.
struct ContextTask {
  std::unique_ptr<EmbeddedAssets> assets;
  std::optional<Context> result;
};

// Every exception ends the process with code 101 through _Exit, which runs no destructors or exit
// handlers. So when the join returns, result has been set.
void* buildContext(void* arg) {
  ThreadGuard guard("app-context");
  auto* task = static_cast<ContextTask*>(arg);
  try {
    task->result.emplace(generate_app_context(std::move(task->assets)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", e.what());
    std::_Exit(101);
  } catch (...) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    std::_Exit(101);
  }
  return nullptr;
}

// Builds the context on its own thread with a large stack (a reservation: pages are only
// committed as the stack grows) and waits for it.
Context contextOnStartupThread(std::unique_ptr<EmbeddedAssets> assets) {
  ContextTask task{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, buildContext, &task);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number itself instead of setting errno, hence strerror(rc).
  if (rc != 0) throw FatalError(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*task.result);
}

}  // namespace

std::optional<std::string> setup_app(App& app) {
#ifdef NOTEWARDEN_TEST_HOOKS
  if (const char* f = std::getenv("NOTEWARDEN_TEST_FAIL"); f && std::string_view(f) == "setup")
    return std::string("set-up failure requested by the test");
#endif
  try {
    // registerPlugin initialises the plug-in at once with its section of pluginSettings, then
    // keeps it.
    app.registerPlugin(plugins::makeUpdaterPlugin());
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  try {
    app.registerPlugin(plugins::makeProcessPlugin());
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  midi::manageMidiState(app);
  return std::nullopt;
}

void run(int argc, char** argv) {
  Builder builder;

  logging::LogFileSettings logSettings;
  logSettings.baseName = "notewarden";
  logSettings.maxFileSize = 1'000'000;
  logSettings.keepFiles = 5;
  logSettings.level = LogLevel::Warn;
  logSettings.toStdout = true;
  auto log = std::make_unique<plugins::LogPlugin>(logSettings);
  // The pointer is taken before ownership moves into the builder; the sink captures it and relies
  // on the builder keeping the plug-in alive.
  plugins::LogPlugin* logPlugin = log.get();

  builder.plugin(std::move(log))
      .plugin(plugins::makeSqlPlugin())
      .plugin(plugins::makeOpenerPlugin())
      .plugin(plugins::makeHttpPlugin())
      .plugin(plugins::makeFsPlugin())
      .plugin(plugins::makeDialogPlugin())
      .logSink([logPlugin](LogLevel level, std::string_view target, std::string_view message) {
        logPlugin->write(level, target, message);
      });
#ifdef NW_HAVE_MIGRATION
  // Before the database plug-in creates the current folder, or a former one would never move;
  // after the log plug-in, so a failed move can be logged.
  builder.beforePluginInit("sql", [](AppHandle& app) { migrate_app_data(app, app.paths().appData, NW_CFG_formerIdentifier); });
#endif
  // A credential store that has not answered in 10 s (a locked keyring no one unlocks) is
  // passed over for the file.
  auto sessions = std::make_shared<plugins::AccountSessions>(
      plugins::makeSystemSecretStore(NW_CFG_productName, std::chrono::seconds(10)));
  builder.setup(setup_app)
      .invokeHandler([sessions](AppHandle& app, const CommandRequest& req, Responder r) {
        // Short-circuit: the MIDI handler sees a command only when the account sessions did not
        // take it.
        return sessions->handle(app, req, r) || midi::midi_invoke_handler(app, req, r);
      })
      .onPageReset([](AppHandle& app) { midi::closeMidiInputs(app); })
      .onExit([](AppHandle& app) { midi::closeMidiInputs(app); });

  auto assets = std::make_unique<EmbeddedAssets>(nw_embedded_assets);
  Context ctx = contextOnStartupThread(std::move(assets));
  const int code = builder.run(std::move(ctx), argc, argv);
  std::fflush(stdout);
  // std::exit instead of returning, since run is declared never to return.
  std::exit(code);
}

}  // namespace nw::app
