#include "platform/realtime.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace nw::platform {

bool raiseThreadToRealtime(int priority) {
  const int lowest = ::sched_get_priority_min(SCHED_FIFO);
  const int highest = ::sched_get_priority_max(SCHED_FIFO);
  if (lowest < 0 || highest < lowest) return false;
  priority = std::clamp(priority, lowest, highest);
  // A grant below the wanted priority is still worth taking. Without a grant the call is
  // made all the same: a privileged process needs none.
  rlimit grant{};
  if (::getrlimit(RLIMIT_RTPRIO, &grant) == 0 && grant.rlim_cur != RLIM_INFINITY &&
      grant.rlim_cur >= rlim_t(lowest) && grant.rlim_cur < rlim_t(priority))
    priority = int(grant.rlim_cur);
  sched_param param{};
  param.sched_priority = priority;
  // Pid 0 is the calling thread. Reset on fork: a helper process started from this thread
  // must not run at real-time priority.
  if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
  return askRealtimeKit(long(::gettid()), priority);
}

}  // namespace nw::platform
