// SIGTERM, SIGHUP and SIGINT (a session ending, `kill`, Ctrl+C) turned into an ordinary
// event of the main loop, so the program closes the way the window's close does.
#pragma once

namespace nw {

// Installs the handlers once and returns the read end of a non-blocking pipe that receives
// one byte (the signal number) per ending signal. The handlers only write to that pipe and
// arm the deadline: a second ending signal, or a close still running `graceSeconds` after
// the first, ends the process at once as the signal itself would have.
int installEndingSignals(unsigned graceSeconds = 5);

}  // namespace nw
