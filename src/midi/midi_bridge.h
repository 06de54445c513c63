// What the host's start-up needs of the MIDI input bridge.
#pragma once

#include "framework/plugin.h"

namespace nw::midi {

// Creates the managed MIDI state (no open connection) and hands it to the
// application's state store; a state already held is kept.
void manageMidiState(AppHandle& app);

// Handles the program's own commands: list_midi_inputs, connect_midi_input,
// disconnect_midi_input. Returns false for any other command.
bool midi_invoke_handler(AppHandle& app, const CommandRequest& req, Responder respond);

// Closes the open port (if any), as a disconnect does: when the page is replaced, so the
// new page can open it again and hears nothing of the old connection, and when the
// application quits, so no reader thread outlives the bridge.
void closeMidiInputs(AppHandle& app);

}  // namespace nw::midi
