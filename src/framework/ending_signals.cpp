#include "framework/ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace nw {
namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_first = 0;  // the first ending signal received, 0 while none
unsigned g_grace = 5;

// Ends the process now, with the status the signal would have given had it not been caught.
void endNow(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void onEnding(int sig) {
  const int saved = errno;
  if (g_first != 0) {
    // Ctrl+C pressed twice asks for the end now. Anything else during a close (a session
    // manager sends SIGTERM and then SIGHUP) asks again for the close already running,
    // which keeps its deadline: cutting it short would lose what it is still writing.
    if (sig == SIGINT && g_first == SIGINT) endNow(sig);
    errno = saved;
    return;
  }
  g_first = sig;
  alarm(g_grace);
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

void onDeadline(int) {
  static const char msg[] = "the close after an ending signal took too long; ending now\n";
  (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
  endNow(g_first != 0 ? g_first : SIGTERM);
}

}  // namespace

int installEndingSignals(unsigned graceSeconds) {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_grace = graceSeconds;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGALRM}) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onDeadline;
  sigaction(SIGALRM, &sa, nullptr);
  sa.sa_handler = onEnding;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    // A signal the launcher chose to ignore (nohup, a background job) stays ignored.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  return g_pipe[0];
}

}  // namespace nw
