/*
 * Implements the program's three MIDI commands over the managed MidiState. Each command looks up
 * the state in the application's state store and calls its back end while holding the state's
 * lock. It answers through the Responder only after the lock is released. Port lists are answered
 * as a JSON array of strings built by hand. Argument errors use fixed texts that name the command,
 * the key and the type received.
 */
#include "midi/midi_bridge.h"

#include <charconv>
#include <mutex>
#include <string>
#include <string_view>

#include "midi/midi_state.h"
#include "midi/port_list_json.h"
#include "midi/winmm_backend.h"

namespace nw::midi {
namespace {

constexpr std::string_view kList = "list_midi_inputs";
constexpr std::string_view kConnect = "connect_midi_input";
constexpr std::string_view kDisconnect = "disconnect_midi_input";

std::string stateError(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`. Hand the state to the application's state store with `manage` before this command is used.";
}

// Shortest round-trip text of a double, with ".0" appended when it would otherwise read as an
// integer. For example, 3.0 gives "3.0", 2.5 stays "2.5", 1e+20 keeps its exponent, and inf or nan
// keep their letters.
std::string numberText(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// How a JSON value that should have been a string is named in the type error.
std::string kindOf(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + numberText(v.get<double>()) + "`";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    default:
      return "unknown";
  }
}

// The text of `portName`, or the rejection text.
bool decodePortName(const nlohmann::json& args, std::string& name, std::string& error) {
  // Checked in this order: a binary payload, then a missing object or key, then a value of the
  // wrong type. For example, {"portName": 5} is refused with "invalid type: integer `5`, expected
  // a string".
  std::string reason;
  if (args.is_binary()) {
    reason = "command connect_midi_input expected a value for key portName but the IPC call used a bytes payload";
  } else if (!args.is_object() || !args.contains("portName")) {
    reason = "command connect_midi_input missing required key portName";
  } else if (const auto& value = args["portName"]; !value.is_string()) {
    reason = "invalid type: " + kindOf(value) + ", expected a string";
  } else {
    name = value.get<std::string>();
    return true;
  }
  error = "invalid args `portName` for command `connect_midi_input`: " + reason;
  return false;
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Quotes, backslashes and control characters below 0x20 are escaped, with the short forms
    // where JSON has them. Every other byte, including the bytes of multi-byte UTF-8 sequences, is
    // copied unchanged.
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string portListJson(const std::vector<std::string>& names) {
  // An empty list gives [], and the names a and b give ["a","b"] with no spaces.
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out.push_back(',');
    appendJsonString(out, names[i]);
  }
  out.push_back(']');
  return out;
}

void manageMidiState(AppHandle& app) {
  // A state already held stays; the new one, holding no connection, is dropped.
  app.state().manage(std::make_shared<MidiState>(std::make_unique<WinMmMidiBackend>()));
}

// Returns true for each of its three commands, whether it answers or rejects, so only other
// commands fall through to the caller. The state is looked up on every call, and a missing state
// becomes a rejection.
bool midi_invoke_handler(AppHandle& app, const CommandRequest& req, Responder respond) {
  const std::string_view command = req.command;
  if (command == kDisconnect) {
    auto state = app.state().get<MidiState>();
    if (!state) {
      respond.reject(stateError(command));
      return true;
    }
    {
      std::lock_guard lock(state->lock);
      state->backend->close_port();
    }
    respond.resolveNull();
    return true;
  }
  if (command == kConnect) {
    std::string portName, error;
    // Arguments are checked before the state, so a bad portName is reported even when no state is
    // managed.
    if (!decodePortName(req.args, portName, error)) {
      respond.reject(error);
      return true;
    }
    auto state = app.state().get<MidiState>();
    if (!state) {
      respond.reject(stateError(command));
      return true;
    }
    OpenPortResult result;
    {
      std::lock_guard lock(state->lock);
      result = state->backend->open_port(portName, &app);
    }
    if (result)
      respond.reject(*result);
    else
      respond.resolveNull();
    return true;
  }
  if (command == kList) {
    auto state = app.state().get<MidiState>();
    if (!state) {
      respond.reject(stateError(command));
      return true;
    }
    PortListResult ports;
    {
      std::lock_guard lock(state->lock);
      ports = state->backend->list_ports();
    }
    if (ports.error)
      respond.reject(*ports.error);
    else
      respond.resolve(portListJson(ports.names));
    return true;
  }
  return false;
}

// Does nothing when no state is managed. Otherwise it closes the port under the state's lock, as
// the disconnect command does, but has no answer to send.
void closeMidiInputs(AppHandle& app) {
  auto state = app.state().get<MidiState>();
  if (!state) return;
  std::lock_guard lock(state->lock);
  state->backend->close_port();
}

}  // namespace nw::midi
