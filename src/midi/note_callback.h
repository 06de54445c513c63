// The input callback of an open port: turns note messages into the page's
// "midi-note-on" and "midi-note-off" events.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/plugin.h"

namespace nw::midi {

// Keeps a flooding device (a faulty keyboard, a MIDI loop) from burying the
// page: at any musical rate every note passes in order; note-ons beyond a
// sustained rate are dropped, each together with its own note-off, so the page
// never holds a note it did not see start. One gate per connection, used on
// the driver's thread only.
class NoteFloodGate {
 public:
  // Sustained note-ons per second, and the burst taken at once above that.
  static constexpr double kRate = 1200.0;
  static constexpr double kBurst = 256.0;

  enum class Verdict { Pass, Drop, DropFirst };

  // `status` is a note-on or note-off status; `on` tells which after the
  // velocity rule. Times are the messages' own, in microseconds.
  Verdict admit(std::uint64_t timestampUs, std::uint8_t status, std::uint8_t note, bool on) noexcept;

  std::uint64_t dropped() const noexcept { return dropped_; }

 private:
  double tokens_ = kBurst;
  std::uint64_t lastUs_ = 0;
  bool started_ = false;
  std::uint64_t dropped_ = 0;
  std::bitset<16 * 256> droppedOn_;  // channel × note of note-ons dropped and not yet released
};

// Called on the driver's thread for each incoming message. Drops everything
// that is not a whole note-on or note-off; never throws and takes no lock of
// the MIDI state.
void on_midi_message(AppHandle& app, std::uint64_t timestampUs, std::span<const std::uint8_t> message) noexcept;

// The same, through the connection's flood gate: when the gate first drops a
// note, "midi-flood" is emitted once with the port's name.
void on_midi_message(AppHandle& app, NoteFloodGate& gate, const std::string& portName, std::uint64_t timestampUs,
                     std::span<const std::uint8_t> message) noexcept;

// The open port went away under its reader: "midi-port-lost" with its name.
void on_midi_port_lost(AppHandle& app, const std::string& portName) noexcept;

// {"portName":"…"}
std::string portNamePayload(std::string_view portName);

}  // namespace nw::midi
