// Real-time scheduling for a thread that must answer its input at once (a MIDI reader): a
// note should not wait for the scheduler behind whatever else the machine is busy with.
#pragma once

namespace nw::platform {

// The reader threads' priority under the FIFO policy: above ordinary threads, below what
// sound servers usually take for themselves.
inline constexpr int kReaderRealtimePriority = 10;

// Puts the calling thread under the FIFO real-time policy at `priority`, or at the highest
// priority RLIMIT_RTPRIO grants when that is lower. Where the system grants none (no
// RLIMIT_RTPRIO and no privilege), the thread keeps its normal priority and false is
// returned; nothing is reported, as normal priority still works. Processes the thread starts
// do not inherit the policy.
bool raiseThreadToRealtime(int priority);

}  // namespace nw::platform
