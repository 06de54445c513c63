#include "base/thread_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace nw {
namespace {

// What the handler knows of the thread it runs on, written when the thread starts.
struct ThreadRecord {
  char name[16] = {0};
  std::uintptr_t low = 0;   // lowest usable address of the stack
  std::uintptr_t high = 0;
};

// Initial-exec TLS lives in the thread's static block: reading it allocates nothing.
thread_local ThreadRecord t_record __attribute__((tls_model("initial-exec")));

std::uintptr_t g_page = 4096;

void writeAll(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void writeText(const char* s) { writeAll(s, std::strlen(s)); }

void onFault(int sig, siginfo_t* info, void*) {
  const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const ThreadRecord& r = t_record;
  // A fault in the guard area just below the stack (or its last page) is an overflow.
  const bool overflow = r.low != 0 && addr < r.low + g_page && addr + 64 * g_page >= r.low;
  if (overflow) {
    writeText("\nthread '");
    writeText(r.name[0] ? r.name : "<unknown>");
    writeText("' has overflowed its stack\nfatal runtime error: stack overflow\n");
    signal(SIGABRT, SIG_DFL);
    abort();
  }
  // Any other fault: the default action, as if nothing had been installed.
  signal(sig, SIG_DFL);
  if (info->si_code <= 0) raise(sig);  // sent, not caused: returning would not repeat it
}

}  // namespace

void installFatalSignalReport() {
  static bool done = false;
  if (done) return;
  done = true;
  g_page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction sa {};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS}) sigaction(sig, &sa, nullptr);
}

ThreadGuard::ThreadGuard(const char* name, bool rename) {
  std::strncpy(t_record.name, name, sizeof t_record.name - 1);
  if (rename) pthread_setname_np(pthread_self(), t_record.name);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
      t_record.low = reinterpret_cast<std::uintptr_t>(base);
      t_record.high = t_record.low + size;
    }
    pthread_attr_destroy(&attr);
  }
  // The handler must have a stack of its own: the thread's is the one that ran out.
  altSize_ = 64 * 1024;
  void* mem = mmap(nullptr, altSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem != MAP_FAILED) {
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = altSize_;
    if (sigaltstack(&ss, nullptr) == 0)
      altStack_ = mem;
    else
      munmap(mem, altSize_);
  }
}

ThreadGuard::~ThreadGuard() {
  t_record = ThreadRecord{};
  if (altStack_) {
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    munmap(altStack_, altSize_);
  }
}

}  // namespace nw
