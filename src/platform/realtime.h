// Real-time scheduling for a thread that must answer its input at once (a MIDI reader): a
// note should not wait for the scheduler behind whatever else the machine is busy with.
#pragma once

namespace nw::platform {

// The reader threads' priority under the FIFO policy: above ordinary threads, below what
// sound servers usually take for themselves.
inline constexpr int kReaderRealtimePriority = 10;

// Puts the calling thread under the FIFO real-time policy at `priority`, or at the highest
// priority RLIMIT_RTPRIO grants when that is lower. Without a grant or privilege it asks the
// desktop's real-time service (see askRealtimeKit). Where neither grants it, the thread keeps
// its normal priority and false is returned; nothing is reported, as normal priority still
// works. Processes the thread starts do not inherit the policy.
bool raiseThreadToRealtime(int priority);

// Asks the desktop's real-time service (RealtimeKit, on the system bus) for `priority`, or
// the most it hands out, for thread `threadId` of this process. The service wants the
// process's RLIMIT_RTTIME within its own bound, which this sets first. False where there is
// no service (or no Qt application to reach it with), where it refuses, or where it does
// not answer within a second.
bool askRealtimeKit(long threadId, int priority);

}  // namespace nw::platform
