// Real-time scheduling of the calling thread: taken where granted, capped at the grant,
// silently left out where there is none. Each case runs in a child process, which can give
// up its privilege without touching the test runner; a grant this machine cannot set up is
// a skipped case of its own, with the reason.
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/realtime.h"

namespace nw::platform {
namespace {

// Drops the right to raise priorities beyond the resource limit, as an unprivileged user has.
bool dropNicePrivilege() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

struct Outcome {
  bool setUp = false;  // false: the child could not make the conditions asked for
  bool raised = false;
  int policy = -1;  // without the reset-on-fork flag
  int priority = -1;
  int forkedPolicy = -1;  // of a process started from the raised thread
};

constexpr rlim_t kPrivileged = rlim_t(-2);  // keep the privilege, leave the limit as it is

// Runs raiseThreadToRealtime(wanted) in a child process: without privilege and with
// RLIMIT_RTPRIO at `grant`, or as this process is for kPrivileged.
Outcome raiseInChild(rlim_t grant, int wanted) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    Outcome o;
    const rlimit limit{grant, grant};
    o.setUp = grant == kPrivileged || (dropNicePrivilege() && ::setrlimit(RLIMIT_RTPRIO, &limit) == 0);
    if (o.setUp) {
      o.raised = raiseThreadToRealtime(wanted);
      o.policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
      sched_param p{};
      ::sched_getparam(0, &p);
      o.priority = p.sched_priority;
      const pid_t grandchild = ::fork();
      if (grandchild == 0) ::_exit(::sched_getscheduler(0));
      int status = 0;
      ::waitpid(grandchild, &status, 0);
      o.forkedPolicy = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    (void)!::write(fds[1], &o, sizeof o);
    ::_exit(0);
  }
  ::close(fds[1]);
  Outcome o;
  EXPECT_EQ(::read(fds[0], &o, sizeof o), ssize_t(sizeof o));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return o;
}

struct GrantCase {
  const char* name;
  rlim_t grant;
  bool raised;
  int priority;
};

// Names the case in the test list (instead of the struct's bytes).
void PrintTo(const GrantCase& c, std::ostream* os) { *os << "grant " << c.name; }

class RealtimeGrant : public testing::TestWithParam<GrantCase> {};

TEST_P(RealtimeGrant, TakesTheGrantCappedToItAndStaysNormalWithout) {
  const GrantCase& c = GetParam();
  const Outcome o = raiseInChild(c.grant, kReaderRealtimePriority);
  if (!o.setUp) {
    // Giving up a privilege and lowering a limit always work: only a raised limit may not.
    ASSERT_NE(c.grant, rlim_t(0)) << "not even the case without a grant could be set up";
    rlimit now{};
    ::getrlimit(RLIMIT_RTPRIO, &now);
    GTEST_SKIP() << "RLIMIT_RTPRIO cannot be raised to " << c.name << " here (its hard limit is "
                 << (now.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(now.rlim_max))
                 << " and raising it takes a privilege this process lacks)";
  }
  EXPECT_EQ(o.raised, c.raised);
  EXPECT_EQ(o.policy, c.raised ? SCHED_FIFO : SCHED_OTHER);
  EXPECT_EQ(o.priority, c.priority);
}

INSTANTIATE_TEST_SUITE_P(
    Grants, RealtimeGrant,
    testing::Values(GrantCase{"none", 0, false, 0},                         // normal priority, silently
                    GrantCase{"3", 3, true, 3},                             // a lower grant is taken
                    GrantCase{"50", 50, true, kReaderRealtimePriority},     // no more than wanted
                    GrantCase{"unlimited", RLIM_INFINITY, true, kReaderRealtimePriority}),
    [](const testing::TestParamInfo<GrantCase>& info) { return std::string("Grant_") + info.param.name; });

TEST(Realtime, ProcessesStartedFromARaisedThreadRunAtNormalPriority) {
  const Outcome o = raiseInChild(kPrivileged, kReaderRealtimePriority);
  if (!o.raised) GTEST_SKIP() << "this process may not take real-time priority";
  EXPECT_EQ(o.policy, SCHED_FIFO);
  EXPECT_EQ(o.priority, kReaderRealtimePriority);
  EXPECT_EQ(o.forkedPolicy, SCHED_OTHER);
}

}  // namespace
}  // namespace nw::platform
