// The input back end over the multimedia-style MIDI input layer.
#pragma once

#include <memory>

#include "midi/midi_input.h"
#include "midi/midi_state.h"

namespace nw::midi {

class WinMmMidiBackend final : public MidiBackend {
 public:
  ~WinMmMidiBackend() override = default;  // destroying the connection closes it
  PortListResult list_ports() override;
  OpenPortResult open_port(std::string_view port_name, AppHandle* app) override;
  void close_port() noexcept override;

 private:
  std::unique_ptr<MidiInputConnection> active_connection;
  std::u16string active_path;  // interface path of the device `active_connection` holds
};

}  // namespace nw::midi
