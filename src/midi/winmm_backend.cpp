#include "midi/winmm_backend.h"

#include <memory>

#include "midi/note_callback.h"

namespace nw::midi {

PortListResult WinMmMidiBackend::list_ports() {
  PortListResult result;
  for (auto& port : listInputPorts()) result.names.push_back(std::move(port.name));
  return result;
}

OpenPortResult WinMmMidiBackend::open_port(std::string_view port_name, AppHandle* app) {
  const std::vector<MidiPortInfo> ports = listInputPorts();
  const MidiPortInfo* chosen = nullptr;
  for (const auto& port : ports) {
    if (port.name == port_name) {
      chosen = &port;
      break;
    }
  }
  if (!chosen) return "MIDI port '" + std::string(port_name) + "' not found";
  // The device this host already holds: the system would refuse a second open as in use,
  // and the held connection may be dead (unplugged and back under the same path without
  // its reader noticing). It is closed and opened afresh, so asking for it again works.
  if (active_connection && chosen->interface_path == active_path) close_port();

  // The gate lives as long as the connection's callback, on the driver's thread.
  InputCallback callback = [app, gate = std::make_shared<NoteFloodGate>(), name = std::string(port_name)](
                               std::uint64_t timestampUs, std::span<const std::uint8_t> message) {
    on_midi_message(*app, *gate, name, timestampUs, message);
  };
  WarningSink warn = [app](std::string_view message) { app->log(LogLevel::Warn, "midi", message); };
  GoneCallback gone = [app, name = std::string(port_name)] { on_midi_port_lost(*app, name); };
  auto connected = MidiInputConnection::connect(*chosen, std::move(callback), std::move(warn), std::move(gone));
  if (auto* error = std::get_if<std::string>(&connected)) return std::move(*error);

  // The new port has started: only now is the old one closed and replaced, so
  // a failed switch leaves the old one delivering.
  close_port();
  active_connection = std::move(std::get<std::unique_ptr<MidiInputConnection>>(connected));
  active_path = chosen->interface_path;
  return std::nullopt;
}

void WinMmMidiBackend::close_port() noexcept { active_connection.reset(); }

}  // namespace nw::midi
