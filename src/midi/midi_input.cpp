/*
 * Enumerates MIDI input devices through the multimedia input API and keeps one opened, started
 * device per MidiInputConnection. Once the device is open, the driver calls inputProc on its own
 * thread with the connection as instance data. Short messages are cut to their length from the
 * status byte. Long messages arrive in prepared buffers, which are delivered and queued again.
 * closeDevice stops that cycle before it takes the buffers back.
 */
#include "midi/midi_input.h"

#include <cstring>

namespace nw::midi {

using namespace nw::platform;

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its range. For example, U+00E9 gives C3
// A9 and U+FFFD gives EF BF BD.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// The device's name and interface path, or false when a query fails.
bool queryDevice(UINT index, std::string& name, std::u16string& path, const std::string* wantedName) {
  MIDIINCAPSW caps{};
  if (midiInGetDevCapsW(index, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
  name = portNameFromCaps(caps.szPname);
  // The name filter runs before the two interface queries, so a device whose name does not match
  // costs no path queries.
  if (wantedName && name != *wantedName) return false;
  auto id = reinterpret_cast<HMIDIIN>(UINT_PTR(index));
  ULONG bytes = 0;
  if (midiInMessage(id, DRV_QUERYDEVICEINTERFACESIZE, reinterpret_cast<DWORD_PTR>(&bytes), 0) != MMSYSERR_NOERROR)
    return false;
  // A path without room for its NUL is not one the driver may report.
  if (bytes < sizeof(WCHAR)) return false;
  // The size is in bytes and includes the terminating NUL. That NUL stays in the string, so it
  // takes part in the path comparison in connect.
  path.assign(bytes / sizeof(WCHAR), u'\0');
  if (midiInMessage(id, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR>(path.data()), bytes) !=
      MMSYSERR_NOERROR)
    return false;
  return true;
}

// Message length from the status byte. Program change and channel pressure take 2 bytes, MTC
// quarter frame and song select 2, and song position 3. The other system and real-time statuses
// take 1, and the remaining channel messages 3.
int shortMessageLength(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 2;
    case 0xF0:
      switch (status) {
        case 0xF1:
        case 0xF3:
          return 2;
        case 0xF2:
          return 3;
        default:
          return 1;
      }
    default:
      return 3;
  }
}

}  // namespace

std::string portNameFromCaps(const WCHAR (&name)[MAXPNAMELEN]) {
  std::size_t n = 0;
  while (n < MAXPNAMELEN && name[n] != u'\0') ++n;
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = name[i];
    // A high surrogate followed by a low one combines into one code point. For example, D83C DFB9
    // gives 0x10000 + (0x3C << 10) + 0x3B9 = U+1F3B9.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(name[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::vector<MidiPortInfo> listInputPorts() {
  std::vector<MidiPortInfo> ports;
  const UINT count = midiInGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    MidiPortInfo info;
    if (queryDevice(i, info.name, info.interface_path, nullptr)) ports.push_back(std::move(info));
  }
  return ports;
}

MidiInputConnection::MidiInputConnection(InputCallback callback, WarningSink warn, GoneCallback gone)
    : callback_(std::move(callback)), warn_(std::move(warn)), gone_(std::move(gone)) {
  for (std::size_t i = 0; i < kBufferCount; ++i) {
    // Each header stays tied to its own buffer for the connection's whole life, and dwUser records
    // its slot.
    headers_[i].lpData = buffers_[i].data();
    headers_[i].dwBufferLength = DWORD(kBufferSize);
    headers_[i].dwUser = i;
  }
}

std::variant<std::unique_ptr<MidiInputConnection>, std::string> MidiInputConnection::connect(
    const MidiPortInfo& port, InputCallback callback, WarningSink warn, GoneCallback gone) {
  // Device indices move as devices come and go: find the port again by its
  // name and interface path.
  const UINT count = midiInGetNumDevs();
  UINT index = count;
  // index == count means not found; the loop stops at the first device that matches both name and
  // path.
  for (UINT i = 0; i < count && index == count; ++i) {
    std::string name;
    std::u16string path;
    if (queryDevice(i, name, path, &port.name) && path == port.interface_path) index = i;
  }
  if (index == count) return std::string("invalid port");

  // Its address goes to the driver as instance data, so the object stays on the heap at a fixed
  // place while the device is open.
  std::unique_ptr<MidiInputConnection> c(new MidiInputConnection(std::move(callback), std::move(warn), std::move(gone)));
  const MMRESULT opened = midiInOpen(&c->handle_, index, reinterpret_cast<DWORD_PTR>(&inputProc),
                                     reinterpret_cast<DWORD_PTR>(c.get()), CALLBACK_FUNCTION);
  if (opened != MMSYSERR_NOERROR) {
    // Cleared so that destroying c on this path makes closeDevice return at once.
    c->handle_ = nullptr;
    return std::string(opened == MMSYSERR_ALLOCATED
                           ? "could not create Windows MM MIDI input port (MMSYSERR_ALLOCATED)"
                           : "could not create Windows MM MIDI input port");
  }
  for (auto& header : c->headers_) {
    if (midiInPrepareHeader(c->handle_, &header, sizeof header) != MMSYSERR_NOERROR)
      return std::string("could not initialize Windows MM MIDI input port (PrepareHeader)");
    if (midiInAddBuffer(c->handle_, &header, sizeof header) != MMSYSERR_NOERROR)
      return std::string("could not initialize Windows MM MIDI input port (AddBuffer)");
  }
  if (midiInStart(c->handle_) != MMSYSERR_NOERROR) return std::string("could not start Windows MM MIDI input port");
  return c;
}

MidiInputConnection::~MidiInputConnection() { closeDevice(); }

void MidiInputConnection::closeDevice() noexcept {
  if (!handle_) return;
  // Buffers handed back by the reset are not queued again.
  closing_.store(true);
  midiInReset(handle_);
  midiInStop(handle_);
  for (auto& header : headers_) {
    // A failed connect may have prepared only some headers; the others are skipped.
    if (!(header.dwFlags & MHDR_PREPARED)) continue;
    if (midiInUnprepareHeader(handle_, &header, sizeof header) != MMSYSERR_NOERROR && warn_) {
      try {
        warn_("Warning: Ignoring error shutting down Windows MM input port (UnprepareHeader).");
      } catch (...) {
      }
    }
  }
  midiInClose(handle_);
  handle_ = nullptr;
}

void MidiInputConnection::deliver(std::uint64_t timestampUs, std::span<const std::uint8_t> bytes) noexcept {
  // Runs on the driver's thread. An exception from the callback is dropped here, because this
  // function is noexcept.
  try {
    if (callback_) callback_(timestampUs, bytes);
  } catch (...) {
  }
}

void MidiInputConnection::inputProc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
  auto* self = reinterpret_cast<MidiInputConnection*>(instance);
  // The driver's timestamp is in milliseconds, so 1500 becomes 1,500,000 microseconds.
  const std::uint64_t timestampUs = std::uint64_t(DWORD(param2)) * 1000;
  if (message == MIM_DATA) {
    // A short message is packed into the low three bytes, status first. For example, note-on 0x90
    // 0x3C 0x64 is delivered as 3 bytes, and program change 0xC0 0x05 as 2.
    const std::uint8_t bytes[3] = {std::uint8_t(param1), std::uint8_t(param1 >> 8), std::uint8_t(param1 >> 16)};
    if (!(bytes[0] & 0x80)) return;  // not a status byte
    self->deliver(timestampUs, std::span(bytes, std::size_t(shortMessageLength(bytes[0]))));
  } else if (message == MIM_LONGDATA) {
    auto* header = reinterpret_cast<MIDIHDR*>(param1);
    // While closing, buffers handed back by the reset are neither delivered nor queued again, so
    // closeDevice can unprepare them.
    if (self->closing_.load()) return;
    self->deliver(timestampUs, std::span(reinterpret_cast<const std::uint8_t*>(header->lpData),
                                         std::size_t(header->dwBytesRecorded)));
    // Queues the same buffer again after delivery, so the driver keeps all kBufferCount buffers
    // for long messages.
    midiInAddBuffer(self->handle_, header, sizeof *header);
  } else if (message == MIM_DEVICEGONE) {
    if (self->closing_.load() || !self->gone_) return;
    try {
      self->gone_();
    } catch (...) {
    }
  }
}

}  // namespace nw::midi
