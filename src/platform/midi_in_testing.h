// Test-only switches of the MIDI input layer (test build only): make driver
// calls fail on demand, count them, and run code right before a device scan.
#pragma once

#ifndef NOTEWARDEN_TEST_HOOKS
#error "midi_in_testing.h is only available in the test build"
#endif

#include <functional>

#include "platform/midi_in.h"

namespace nw::platform::testing {

// A non-zero value makes every later call of that function fail with it,
// before the driver is touched, until cleared.
struct MidiFaults {
  MMRESULT open = MMSYSERR_NOERROR;
  MMRESULT prepare = MMSYSERR_NOERROR;
  MMRESULT addBuffer = MMSYSERR_NOERROR;
  MMRESULT start = MMSYSERR_NOERROR;
  MMRESULT unprepare = MMSYSERR_NOERROR;
};
void setMidiFaults(const MidiFaults& faults);
void clearMidiFaults();

// Calls that reached the layer (failed ones included) since the last reset.
struct MidiCallCounts {
  int open = 0;
  int prepare = 0;
  int addBuffer = 0;
  int start = 0;
  int stop = 0;
  int reset = 0;
  int unprepare = 0;
  int close = 0;
};
MidiCallCounts midiCallCounts();
void resetMidiCallCounts();

// Runs at the start of every midiInGetNumDevs, before the devices are scanned;
// lets a test unplug a port between two scans. Empty function: none.
void setBeforeScanHook(std::function<void(int scanNumber)> hook);

// Devices currently open in this process.
int openMidiInDeviceCount();

}  // namespace nw::platform::testing
