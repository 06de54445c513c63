// The input callback of an open port: turns note messages into the page's
// "midi-note-on" and "midi-note-off" events.
#pragma once

#include <cstdint>
#include <span>

#include "framework/plugin.h"

namespace nw::midi {

// Called on the driver's thread for each incoming message. Drops everything
// that is not a whole note-on or note-off; never throws and takes no lock of
// the MIDI state.
void on_midi_message(AppHandle& app, std::uint64_t timestampUs, std::span<const std::uint8_t> message) noexcept;

}  // namespace nw::midi
