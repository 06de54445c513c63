// Process entry: names the first thread, reports stack overflows, runs the program under a
// failure guard and turns the outcome into the exit status (101 for a fatal failure).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/app.h"

namespace {

int g_argc = 0;
char** g_argv = nullptr;

// A fault within one guard page of the faulting thread's stack is a stack overflow: say so
// (the handler runs on its own signal stack), then abort.
void onSegv(int sig, siginfo_t* info, void*) {
  char name[32] = "<unknown>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  pthread_attr_t attr;
  void* base = nullptr;
  std::size_t size = 0;
  bool overflow = false;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    auto addr = reinterpret_cast<char*>(info->si_addr);
    auto low = static_cast<char*>(base);
    const long page = sysconf(_SC_PAGESIZE);
    overflow = addr < low + page && addr >= low - 16 * page;
  }
  if (overflow) {
    char msg[128];
    int n = std::snprintf(msg, sizeof msg, "\nthread '%s' has overflowed its stack\n", name[0] ? name : "<unknown>");
    if (n > 0) (void)!write(STDERR_FILENO, msg, static_cast<std::size_t>(n));
    signal(SIGABRT, SIG_DFL);
    abort();
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void installStackOverflowReport() {
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = onSegv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
}

[[noreturn]] void app_main() { nw::app::run(g_argc, g_argv); }

template <class F>
void call_main(F f) {
  f();
}

int process_entry() {
  installStackOverflowReport();
  // The first thread keeps the program's name: on Linux it is also the process name.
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
