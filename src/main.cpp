// Process entry: names the first thread, reports stack overflows, runs the program under a
// failure guard and turns the outcome into the exit status (101 for a fatal failure).
#include <cstdio>
#include <exception>

#include "app/app.h"
#include "base/thread_guard.h"

namespace {

int g_argc = 0;
char** g_argv = nullptr;

[[noreturn]] void app_main() { nw::app::run(g_argc, g_argv); }

template <class F>
void call_main(F f) {
  f();
}

int process_entry() {
  nw::installFatalSignalReport();
  // The first thread keeps the program's name: on Linux it is also the process name.
  static nw::ThreadGuard mainThread("main", /*rename=*/false);
  try {
    call_main(app_main);
  } catch (const nw::FatalError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 101;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread 'main' failed: %s\n", e.what());
    return 101;
  } catch (...) {
    std::fprintf(stderr, "thread 'main' failed\n");
    return 101;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  return process_entry();
}
