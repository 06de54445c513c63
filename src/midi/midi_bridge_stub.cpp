// Placeholder until the MIDI bridge lands: knows no command.
#include "midi/midi_bridge.h"

namespace nw::midi {
void manageMidiState(AppHandle&) {}
bool midi_invoke_handler(AppHandle&, const CommandRequest&, Responder) { return false; }
void shutdownMidi(AppHandle&) {}
}  // namespace nw::midi
