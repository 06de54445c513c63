// MIDI input in the shape of the multimedia MIDI input API (device indices,
// capability records, open with a callback, long-message buffers, start/stop,
// reset, close). On Linux the devices are the readable ALSA sequencer ports
// and, in the test build, the virtual ports of NOTEWARDEN_VIRTUAL_MIDI_DIR.
//
// Driver model kept by every provider:
//  - midiInGetNumDevs() takes a fresh snapshot of the devices; the indices
//    below refer to the latest snapshot. A device that has gone since then
//    fails its queries and cannot be opened.
//  - Once started, the callback gets MIM_DATA for each short message (status
//    byte first, running status expanded) and MIM_LONGDATA for each queued
//    buffer filled with system-exclusive bytes; dwParam2 is the arrival time in
//    milliseconds since midiInStart (CLOCK_MONOTONIC).
//  - The callback runs on the device's reader thread. After midiInStop or
//    midiInReset returns no MIM_DATA is delivered, and after midiInClose
//    returns the callback is not called again.
//  - A started device that goes away sends MIM_DEVICEGONE once; it stays
//    open until midiInClose.
//  - A device that this process already holds open is refused with
//    MMSYSERR_ALLOCATED.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nw::platform {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;
using MMVERSION = UINT;
using WCHAR = char16_t;

struct MidiInDevice;
using HMIDIIN = MidiInDevice*;

// Callback of CALLBACK_FUNCTION: (handle, message, instance, param1, param2).
using MIDIINPROC = void (*)(HMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

inline constexpr UINT MAXPNAMELEN = 32;

struct MIDIINCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwSupport;
};

struct MIDIHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  MIDIHDR* lpNext;
  DWORD_PTR reserved;
  DWORD dwOffset;
  DWORD_PTR dwReserved[8];
};

// Header flags.
inline constexpr DWORD MHDR_DONE = 0x00000001;
inline constexpr DWORD MHDR_PREPARED = 0x00000002;
inline constexpr DWORD MHDR_INQUEUE = 0x00000004;

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;

// Callback messages.
inline constexpr UINT MIM_OPEN = 0x3C1;
inline constexpr UINT MIM_CLOSE = 0x3C2;
inline constexpr UINT MIM_DATA = 0x3C3;
inline constexpr UINT MIM_LONGDATA = 0x3C4;
inline constexpr UINT MIM_ERROR = 0x3C5;
inline constexpr UINT MIM_LONGERROR = 0x3C6;
// This layer's own: the device went away under the reader (unplugged, or its
// port or client left the sequencer). Sent once, on the reader thread, while
// the device is started; nothing is delivered after it.
inline constexpr UINT MIM_DEVICEGONE = 0x3CF;

// Open flags.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

// Driver messages for midiInMessage, sent with a device index in place of the handle.
inline constexpr UINT DRV_QUERYDEVICEINTERFACE = 0x080C;
inline constexpr UINT DRV_QUERYDEVICEINTERFACESIZE = 0x080D;

UINT midiInGetNumDevs();
MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, MIDIINCAPSW* caps, UINT capsSize);
// DRV_QUERYDEVICEINTERFACESIZE: param1 = ULONG* receiving the path size in bytes,
// terminating NUL included. DRV_QUERYDEVICEINTERFACE: param1 = WCHAR buffer,
// param2 = its size in bytes.
MMRESULT midiInMessage(HMIDIIN deviceIdOrHandle, UINT message, DWORD_PTR param1, DWORD_PTR param2);
MMRESULT midiInOpen(HMIDIIN* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiInStart(HMIDIIN handle);
MMRESULT midiInStop(HMIDIIN handle);
MMRESULT midiInReset(HMIDIIN handle);
MMRESULT midiInClose(HMIDIIN handle);
MMRESULT midiInGetErrorTextW(MMRESULT result, WCHAR* text, UINT textLength);

}  // namespace nw::platform
