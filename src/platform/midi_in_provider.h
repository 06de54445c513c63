// What the MIDI input layer needs of each device provider (ALSA sequencer,
// virtual test ports): a scan of its devices, a liveness check, and an input
// source that the reader thread polls.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi_in.h"

namespace nw::platform::detail {

enum class Provider { Alsa, Virtual };

struct DeviceEntry {
  Provider provider = Provider::Alsa;
  std::u16string name;           // full name; the capability record cuts it
  std::u16string interfacePath;  // without the terminating NUL
  // ALSA
  int client = -1;
  int port = -1;
  // virtual
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

class ByteSink {
 public:
  virtual void bytes(const std::uint8_t* data, std::size_t count) = 0;

 protected:
  ~ByteSink() = default;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // The descriptors the reader thread waits on; returns how many were written.
  virtual int pollFds(pollfd* fds, int max) = 0;
  // Reads everything waiting and hands it to the sink. Returns false once the
  // port has gone away; the reader then stops listening to it.
  virtual bool drain(ByteSink& sink) = 0;
};

std::u16string utf8ToUtf16(const std::string& text);

// ALSA sequencer: no devices when the sequencer cannot be opened.
void scanAlsaPorts(std::vector<DeviceEntry>& out);
bool alsaPortPresent(const DeviceEntry& entry);
// MMSYSERR_NOERROR and a source, or the refusal.
MMRESULT openAlsaSource(const DeviceEntry& entry, std::unique_ptr<InputSource>& source);

#ifdef NOTEWARDEN_TEST_HOOKS
void scanVirtualPorts(std::vector<DeviceEntry>& out);
bool virtualPortPresent(const DeviceEntry& entry);
MMRESULT openVirtualSource(const DeviceEntry& entry, std::unique_ptr<InputSource>& source);
#endif

}  // namespace nw::platform::detail
