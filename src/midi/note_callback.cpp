/*
 * Turns note messages from a MIDI input callback into JSON events emitted through the app handle.
 * noteEvent classifies a message and emitNote formats its payload in a stack buffer. The gated
 * on_midi_message first asks a NoteFloodGate whether to pass the note, drop it, or drop it and
 * report a flood. The gate is a token bucket refilled by the messages' own timestamps. Port-name
 * payloads for the flood and port-lost events are built with nlohmann::json so the name is
 * escaped.
 */
#include "midi/note_callback.h"

#include <algorithm>
#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

namespace nw::midi {
namespace {

const std::string kNoteOn = "midi-note-on";
const std::string kNoteOff = "midi-note-off";
const std::string kFlood = "midi-flood";
const std::string kPortLost = "midi-port-lost";

// Copies as much of text as fits and returns the new end, so a payload longer than the buffer is
// cut short rather than written past end.
char* put(char* out, char* end, std::string_view text) {
  for (char c : text) {
    if (out == end) return out;
    *out++ = c;
  }
  return out;
}

// When the number does not fit, to_chars returns end as ptr, so any later put writes nothing.
char* put(char* out, char* end, std::uint64_t value) { return std::to_chars(out, end, value).ptr; }


// The event of a whole note message, or null for anything else.
const std::string* noteEvent(std::span<const std::uint8_t> message) noexcept {
  // A note message needs status, note and velocity; anything shorter is ignored.
  if (message.size() < 3) return nullptr;
  switch (message[0] & 0xF0) {
    case 0x80:
      return &kNoteOff;
    case 0x90:
      // A note-on with velocity 0 counts as a release: 0x90 0x3C 0x00 gives midi-note-off.
      return message[2] != 0 ? &kNoteOn : &kNoteOff;
    default:
      return nullptr;
  }
}

void emitNote(AppHandle& app, const std::string& event, std::uint64_t timestampUs,
              std::span<const std::uint8_t> message) noexcept {
  const std::uint8_t status = message[0];
  const std::uint8_t note = message[1];
  const std::uint8_t velocity = message[2];
  try {
    // Formatted on the stack and kept in a per-thread string that keeps its
    // capacity, so a note costs no allocation here.
    char text[96];
    char* const end = text + sizeof text;
    char* p = put(text, end, R"({"note":)");
    p = put(p, end, note);
    p = put(p, end, R"(,"velocity":)");
    p = put(p, end, velocity);
    p = put(p, end, R"(,"channel":)");
    // The low nibble of the status is the channel, 0 to 15: status 0x93 gives 3.
    p = put(p, end, std::uint64_t(status & 0x0F));
    p = put(p, end, R"(,"timestampUs":)");
    p = put(p, end, timestampUs);
    p = put(p, end, "}");
    thread_local std::string payload;
    payload.assign(text, p);
    app.emit(event, payload);
  } catch (...) {
    // A failed emit loses this one event; the port stays open.
  }
}

}  // namespace

NoteFloodGate::Verdict NoteFloodGate::admit(std::uint64_t timestampUs, std::uint8_t status, std::uint8_t note,
                                            bool on) noexcept {
  // Each channel and note pair has its own bit: channel 2, note 60 gives 2 * 256 + 60 = 572.
  const std::size_t key = std::size_t(status & 0x0F) * 256 + note;
  if (!on) {
    // The release of a dropped note goes with it; every other release passes.
    if (!droppedOn_.test(key)) return Verdict::Pass;
    droppedOn_.reset(key);
    return Verdict::Drop;
  }
  // Tokens refill at kRate per second of message time, capped at kBurst: 500 µs since the last
  // note adds 0.6. A timestamp that goes backward adds nothing and does not move lastUs_.
  if (started_ && timestampUs > lastUs_) tokens_ = std::min(kBurst, tokens_ + double(timestampUs - lastUs_) * kRate / 1e6);
  if (!started_ || timestampUs > lastUs_) lastUs_ = timestampUs;
  started_ = true;
  if (tokens_ >= 1.0) {
    tokens_ -= 1.0;
    // A passed note-on clears any old drop mark, so its own release passes.
    droppedOn_.reset(key);
    return Verdict::Pass;
  }
  droppedOn_.set(key);
  // Only the gate's first drop is DropFirst, because dropped_ is never reset.
  return dropped_++ == 0 ? Verdict::DropFirst : Verdict::Drop;
}

void on_midi_message(AppHandle& app, std::uint64_t timestampUs, std::span<const std::uint8_t> message) noexcept {
  if (const std::string* event = noteEvent(message)) emitNote(app, *event, timestampUs, message);
}

void on_midi_message(AppHandle& app, NoteFloodGate& gate, const std::string& portName, std::uint64_t timestampUs,
                     std::span<const std::uint8_t> message) noexcept {
  const std::string* event = noteEvent(message);
  if (!event) return;
  // The returned pointer's identity tells a note-on from a note-off.
  switch (gate.admit(timestampUs, message[0], message[1], event == &kNoteOn)) {
    case NoteFloodGate::Verdict::Pass:
      emitNote(app, *event, timestampUs, message);
      return;
    case NoteFloodGate::Verdict::DropFirst:
      try {
        app.emit(kFlood, portNamePayload(portName));
      } catch (...) {
      }
      return;
    case NoteFloodGate::Verdict::Drop:
      return;
  }
}

void on_midi_port_lost(AppHandle& app, const std::string& portName) noexcept {
  try {
    app.emit(kPortLost, portNamePayload(portName));
  } catch (...) {
  }
}

std::string portNamePayload(std::string_view portName) {
  std::string out = R"({"portName":)";
  // The replace handler turns invalid UTF-8 in the name into replacement characters instead of
  // throwing.
  out += nlohmann::json(std::string(portName)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += "}";
  return out;
}

}  // namespace nw::midi
