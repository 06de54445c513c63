#include "midi/note_callback.h"

#include <charconv>
#include <string>

namespace nw::midi {
namespace {

const std::string kNoteOn = "midi-note-on";
const std::string kNoteOff = "midi-note-off";

char* put(char* out, char* end, std::string_view text) {
  for (char c : text) {
    if (out == end) return out;
    *out++ = c;
  }
  return out;
}

char* put(char* out, char* end, std::uint64_t value) { return std::to_chars(out, end, value).ptr; }

}  // namespace

void on_midi_message(AppHandle& app, std::uint64_t timestampUs, std::span<const std::uint8_t> message) noexcept {
  if (message.size() < 3) return;
  const std::uint8_t status = message[0];
  const std::uint8_t note = message[1];
  const std::uint8_t velocity = message[2];
  const std::string* event = nullptr;
  switch (status & 0xF0) {
    case 0x80:
      event = &kNoteOff;
      break;
    case 0x90:
      event = velocity != 0 ? &kNoteOn : &kNoteOff;
      break;
    default:
      return;
  }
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
    p = put(p, end, std::uint64_t(status & 0x0F));
    p = put(p, end, R"(,"timestampUs":)");
    p = put(p, end, timestampUs);
    p = put(p, end, "}");
    thread_local std::string payload;
    payload.assign(text, p);
    app.emit(*event, payload);
  } catch (...) {
    // A failed emit loses this one event; the port stays open.
  }
}

}  // namespace nw::midi
