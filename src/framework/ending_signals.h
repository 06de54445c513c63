// SIGTERM, SIGHUP and SIGINT (a session ending, `kill`, Ctrl+C) turned into an ordinary
// event of the main loop, so the program closes the way the window's close does.
#pragma once

namespace nw {

// Installs the handlers once and returns the read end of a non-blocking pipe that receives
// one byte (the signal number) for the first ending signal. The handlers only write to that
// pipe and arm the deadline: a close still running `graceSeconds` after the first signal
// ends the process as that signal itself would have, and so does a second SIGINT at once.
// Other signals during the close change nothing.
int installEndingSignals(unsigned graceSeconds = 5);

}  // namespace nw
