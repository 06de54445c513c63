// Stack-overflow reporting for every thread the program starts. A thread records its name and
// stack bounds and gets an alternate signal stack when it starts, so the fault handler needs
// nothing at fault time that could allocate or lock: it reads what was recorded, writes one
// line to standard error and aborts.
#pragma once

namespace nw {

// Installs the process-wide handler for SIGSEGV and SIGBUS (once; later calls do nothing).
void installFatalSignalReport();

// Lives for the whole body of a thread: on construction records the thread (and names it,
// unless `rename` is false: the first thread's name is also the process name), on
// destruction forgets it and frees its signal stack. Names longer than 15 bytes are cut.
class ThreadGuard {
 public:
  explicit ThreadGuard(const char* name, bool rename = true);
  ~ThreadGuard();
  ThreadGuard(const ThreadGuard&) = delete;
  ThreadGuard& operator=(const ThreadGuard&) = delete;

 private:
  void* altStack_ = nullptr;
  unsigned long altSize_ = 0;
};

}  // namespace nw
