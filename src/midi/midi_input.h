// MIDI input over the multimedia-style input layer: port enumeration by name
// and device-interface path, and an input connection that owns an opened,
// started device, its long-message buffers and its callback.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/midi_in.h"

namespace nw::midi {

struct MidiPortInfo {
  std::string name;                // UTF-8
  std::u16string interface_path;   // terminating NUL included
};

// Input ports in device order; a device that fails a query is left out.
std::vector<MidiPortInfo> listInputPorts();

// The first 32 units of a product name up to its NUL, in UTF-8; unpaired
// surrogates become U+FFFD.
std::string portNameFromCaps(const platform::WCHAR (&name)[platform::MAXPNAMELEN]);

// (timestamp in microseconds since the port was started, message bytes)
using InputCallback = std::function<void(std::uint64_t, std::span<const std::uint8_t>)>;
using WarningSink = std::function<void(std::string_view)>;
// Called once, on the driver's thread, when the open port goes away under it.
using GoneCallback = std::function<void()>;

class MidiInputConnection {
 public:
  // Finds the port's device again, opens it with the callback and starts it.
  // On failure the device is closed again, the callback is destroyed and the
  // error text comes back.
  static std::variant<std::unique_ptr<MidiInputConnection>, std::string> connect(const MidiPortInfo& port,
                                                                                 InputCallback callback,
                                                                                 WarningSink warn,
                                                                                 GoneCallback gone = {});

  // Resets, stops and closes the device and takes its buffers back; once this
  // returns the callback is not called again, and it is destroyed.
  ~MidiInputConnection();

  MidiInputConnection(const MidiInputConnection&) = delete;
  MidiInputConnection& operator=(const MidiInputConnection&) = delete;

  static constexpr std::size_t kBufferCount = 4;
  static constexpr std::size_t kBufferSize = 1024;

 private:
  MidiInputConnection(InputCallback callback, WarningSink warn, GoneCallback gone);
  void closeDevice() noexcept;
  void deliver(std::uint64_t timestampUs, std::span<const std::uint8_t> bytes) noexcept;
  static void inputProc(platform::HMIDIIN, platform::UINT message, platform::DWORD_PTR instance,
                        platform::DWORD_PTR param1, platform::DWORD_PTR param2);

  platform::HMIDIIN handle_ = nullptr;
  std::atomic<bool> closing_{false};
  std::array<platform::MIDIHDR, kBufferCount> headers_{};
  std::array<std::array<char, kBufferSize>, kBufferCount> buffers_{};
  InputCallback callback_;
  WarningSink warn_;
  GoneCallback gone_;
};

}  // namespace nw::midi
