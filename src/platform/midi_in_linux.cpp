// The MIDI input layer on Linux: device table, handles, long-message buffers
// and one reader thread per open device.
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/thread_guard.h"
#include "platform/midi_in.h"
#include "platform/midi_in_provider.h"
#include "platform/midi_stream_parser.h"
#include "platform/realtime.h"
#ifdef NOTEWARDEN_TEST_HOOKS
#include "base/delivery_trace.h"
#include "platform/midi_in_testing.h"
#endif

namespace nw::platform {

using detail::DeviceEntry;
using detail::InputSource;
using detail::Provider;

namespace {

// Nanoseconds of CLOCK_MONOTONIC. Start times and reader wake times both come from this clock, so
// their difference is not moved by wall-clock changes.
std::int64_t monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

#ifdef NOTEWARDEN_TEST_HOOKS
struct TestState {
  testing::MidiFaults faults;
  testing::MidiCallCounts counts;
  std::function<void(int)> beforeScan;
  int scans = 0;
};
#endif

// Process-wide state behind one mutex: the device snapshot that indices refer to, and the set of
// open handles used by valid() and the in-use checks.
struct Registry {
  std::mutex mu;
  std::vector<DeviceEntry> devices;  // latest snapshot
  // A handle stays in this set from a successful open until close erases it; a pointer not in the
  // set is rejected with MMSYSERR_INVALHANDLE.
  std::unordered_set<MidiInDevice*> handles;
#ifdef NOTEWARDEN_TEST_HOOKS
  TestState test;
#endif
};

Registry& registry() {
  static Registry r;
  return r;
}

// Counts the call and gives the fault switched on for it, if any.
#ifdef NOTEWARDEN_TEST_HOOKS
#define NW_MIDI_FAULT(field)                        \
  do {                                              \
    auto& reg_ = registry();                        \
    std::lock_guard lk_(reg_.mu);                   \
    ++reg_.test.counts.field;                       \
    if (reg_.test.faults.field) return reg_.test.faults.field; \
  } while (0)
#define NW_MIDI_COUNT(field)      \
  do {                            \
    auto& reg_ = registry();      \
    std::lock_guard lk_(reg_.mu); \
    ++reg_.test.counts.field;     \
  } while (0)
#else
// Without test hooks both macros expand to an empty statement, so nothing is counted and no call
// fails early.
#define NW_MIDI_FAULT(field) \
  do {                       \
  } while (0)
#define NW_MIDI_COUNT(field) \
  do {                       \
  } while (0)
#endif

// Asks the provider whether the device is there right now, since the snapshot can still name a
// port that has left.
bool present(const DeviceEntry& entry) {
  switch (entry.provider) {
    case Provider::Alsa:
      return detail::alsaPortPresent(entry);
    case Provider::Virtual:
#ifdef NOTEWARDEN_TEST_HOOKS
      return detail::virtualPortPresent(entry);
#else
      // Virtual entries exist only in the test build, so here they are never present.
      return false;
#endif
  }
  return false;
}

// Copies the entry of a device index of the latest snapshot.
bool deviceAt(UINT_PTR id, DeviceEntry& out) {
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  if (id >= reg.devices.size()) return false;
  // The entry is copied so the caller can use it after the lock is released, even if a later scan
  // replaces the snapshot.
  out = reg.devices[id];
  return true;
}

}  // namespace

// One open device, allocated by midiInOpen and deleted by midiInClose. It is the ByteSink the
// source drains into. Its parser turns the bytes into short messages and sysex runs, and those
// runs fill the queued long-message buffers.
struct MidiInDevice final : detail::ByteSink {
  DeviceEntry entry;
  std::unique_ptr<InputSource> source;
  MIDIINPROC proc = nullptr;
  DWORD_PTR instance = 0;
  // The eventfd that midiInClose writes to wake the reader out of poll.
  int stopFd = -1;
  std::thread reader;

  // Stored with release after startNs and loaded with acquire by the reader, so a reader that sees
  // true also sees the matching start time.
  std::atomic<bool> started{false};
  std::atomic<std::int64_t> startNs{0};

  // Held by the reader while it delivers; stop, reset and close take it so
  // that no delivery is under way when they return.
  std::mutex deliverMu;
  MidiStreamParser parser;   // under deliverMu
  // The time of the current reader wake; every byte drained during that wake is stamped with it.
  std::int64_t wakeNs = 0;   // under deliverMu
  DWORD arrivalMs = 0;       // under deliverMu

  // Long-message buffers in the order they were added.
  std::mutex queueMu;
  std::deque<MIDIHDR*> queue;

  void notify(UINT message, DWORD_PTR p1, DWORD_PTR p2) {
    if (proc) proc(this, message, instance, p1, p2);
  }

  // detail::ByteSink: bytes read from the source, at wakeNs.
  void bytes(const std::uint8_t* data, std::size_t count) override {
    // Bytes that arrive while the device is stopped are discarded, not buffered.
    if (!started.load(std::memory_order_acquire)) return;
    const std::int64_t since = wakeNs - startNs.load(std::memory_order_relaxed);
    if (since < 0) return;  // arrived before the start
    // Started at 5,000,000,000 ns and woken at 5,012,345,678 ns gives arrivalMs 12.
    arrivalMs = DWORD(since / 1'000'000);
    parser.feed(data, count, *this);
  }

  // MidiStreamParser sink.
  void shortMessage(std::uint32_t packed, int) { notify(MIM_DATA, packed, arrivalMs); }

  // Spreads a sysex run over the queued buffers in order, filling each one from its
  // dwBytesRecorded.
  void sysexBytes(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
      MIDIHDR* done = nullptr;
      {
        std::lock_guard lock(queueMu);
        if (queue.empty()) return;  // no buffer: the bytes are lost, as with a driver
        MIDIHDR* h = queue.front();
        // With 10 bytes of room and 25 incoming, 10 fill this buffer and it completes; the other
        // 15 go into the next buffer.
        const std::size_t room = h->dwBufferLength - h->dwBytesRecorded;
        const std::size_t n = std::min(room, count);
        std::memcpy(h->lpData + h->dwBytesRecorded, data, n);
        h->dwBytesRecorded += DWORD(n);
        data += n;
        count -= n;
        if (h->dwBytesRecorded == h->dwBufferLength) {
          queue.pop_front();
          done = h;
        }
      }
      // The callback runs after queueMu is released, so it can call midiInAddBuffer, which takes
      // that lock.
      if (done) complete(done);
    }
  }

  // At the end of a sysex run the front buffer is handed back only if it received bytes; an empty
  // one stays queued for the next run.
  void sysexEnd() {
    MIDIHDR* done = nullptr;
    {
      std::lock_guard lock(queueMu);
      if (!queue.empty() && queue.front()->dwBytesRecorded > 0) {
        done = queue.front();
        queue.pop_front();
      }
    }
    if (done) complete(done);
  }

  void complete(MIDIHDR* h) {
    // DONE is set and INQUEUE cleared before the callback, so the client can unprepare or re-add
    // the buffer from inside it.
    h->dwFlags = (h->dwFlags | MHDR_DONE) & ~MHDR_INQUEUE;
    notify(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(h), arrivalMs);
  }

  // The reader thread's loop. It polls the stop eventfd together with the source's descriptors and
  // drains the source under deliverMu on each wake. It ends when the eventfd fires, or when poll
  // fails with anything other than EINTR.
  void readLoop() {
    pollfd fds[16];
    fds[0] = pollfd{stopFd, POLLIN, 0};
    // Slot 0 holds the stop eventfd, which leaves 15 slots for the source.
    const int count = 1 + source->pollFds(fds + 1, 15);
    bool listening = true;
    for (;;) {
      // Once the source is lost only the stop eventfd is polled, so a hung-up descriptor that
      // keeps signalling does not wake the loop again.
      const int r = ::poll(fds, nfds_t(listening ? count : 1), -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Any event on the stop eventfd ends the thread, even when source data is waiting.
      if (fds[0].revents) return;
      bool readable = false, broken = false;
      for (int i = 1; i < count; ++i) {
        readable |= (fds[i].revents & POLLIN) != 0;
        broken |= (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
      }
      if (readable || broken) {
        // Holding deliverMu across the drain is what lets stop, reset and close wait for a
        // delivery in progress.
        std::lock_guard lock(deliverMu);
        wakeNs = monotonicNs();
#ifdef NOTEWARDEN_TEST_HOOKS
        trace::setThreadWake(wakeNs);
#endif
        // Losing the source stops listening, so MIM_DEVICEGONE is sent at most once. The loss is
        // either drain reporting the port gone or an error or hang-up flag, and it is acted on
        // after the readable data has been drained.
        if (!source->drain(*this) || broken) {
          listening = false;
          // Told only while started: a stopped device delivers nothing, and
          // after a stop or reset the reader holds no further news of it.
          if (started.load(std::memory_order_acquire)) notify(MIM_DEVICEGONE, 0, 0);
        }
      }
    }
  }
};

namespace detail {

// Decodes UTF-8 into UTF-16. A lead byte that is not followed by its needed continuation bytes
// becomes U+FFFD and skips only itself.
std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF && cont(1)) {
      cp = char32_t(c & 0x1F) << 6 | (s[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
      cp = char32_t(c & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      len = 3;
      // Three-byte encodings of values below 0x800, and of surrogates, become U+FFFD but still
      // consume all three bytes.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      cp = char32_t(c & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 |
           (s[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // A value above 0xFFFF becomes a surrogate pair: U+1F3B9 minus 0x10000 is 0xF3B9, which gives
    // 0xD83C and then 0xDFB9.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace detail

// Replaces the snapshot and returns its size. Indices from an earlier call may now name another
// device or none, while open handles keep their own copy of their entry.
UINT midiInGetNumDevs() {
  auto& reg = registry();
#ifdef NOTEWARDEN_TEST_HOOKS
  std::function<void(int)> hook;
  int scan = 0;
  {
    std::lock_guard lock(reg.mu);
    hook = reg.test.beforeScan;
    scan = ++reg.test.scans;
  }
  // The hook runs without reg.mu held, so it can call back into this layer.
  if (hook) hook(scan);
#endif
  // Hardware first, so that its indices do not move when test ports come and go.
  std::vector<DeviceEntry> devices;
  // The scans run without the registry lock; only the swap into the registry takes it.
  detail::scanAlsaPorts(devices);
#ifdef NOTEWARDEN_TEST_HOOKS
  detail::scanVirtualPorts(devices);
#endif
  std::lock_guard lock(reg.mu);
  reg.devices = std::move(devices);
  return UINT(reg.devices.size());
}

MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, MIDIINCAPSW* caps, UINT capsSize) {
  if (!caps || capsSize < sizeof(MIDIINCAPSW)) return MMSYSERR_INVALPARAM;
  DeviceEntry entry;
  if (!deviceAt(deviceId, entry)) return MMSYSERR_BADDEVICEID;
  // A device that has left since the snapshot fails here instead of reporting stale capabilities.
  if (!present(entry)) return MMSYSERR_NODRIVER;
  std::memset(caps, 0, sizeof *caps);
  caps->wMid = 0xFFFF;
  caps->wPid = 0xFFFF;
  caps->vDriverVersion = 0x0100;
  // The record holds 31 units and the terminating NUL.
  const std::size_t n = std::min<std::size_t>(entry.name.size(), MAXPNAMELEN - 1);
  // A 40-unit name keeps its first 31 units, and the earlier zero fill supplies the NUL after
  // them.
  std::copy_n(entry.name.data(), n, caps->szPname);
  return MMSYSERR_NOERROR;
}

MMRESULT midiInMessage(HMIDIIN deviceIdOrHandle, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
  if (message != DRV_QUERYDEVICEINTERFACESIZE && message != DRV_QUERYDEVICEINTERFACE) return MMSYSERR_NOTSUPPORTED;
  DeviceEntry entry;
  // The handle argument is read as a device index of the latest snapshot, not as an open handle.
  if (!deviceAt(reinterpret_cast<UINT_PTR>(deviceIdOrHandle), entry)) return MMSYSERR_BADDEVICEID;
  if (!present(entry)) return MMSYSERR_NODRIVER;
  // The size is in bytes and includes the NUL: an 11-unit path gives (11 + 1) * 2 = 24.
  const std::size_t bytes = (entry.interfacePath.size() + 1) * sizeof(WCHAR);
  if (message == DRV_QUERYDEVICEINTERFACESIZE) {
    if (!param1) return MMSYSERR_INVALPARAM;
    *reinterpret_cast<ULONG*>(param1) = ULONG(bytes);
    return MMSYSERR_NOERROR;
  }
  // The buffer must hold the whole path plus its NUL; if it is smaller, nothing is written.
  if (!param1 || param2 < bytes) return MMSYSERR_INVALPARAM;
  auto* out = reinterpret_cast<WCHAR*>(param1);
  std::copy(entry.interfacePath.begin(), entry.interfacePath.end(), out);
  out[entry.interfacePath.size()] = u'\0';
  return MMSYSERR_NOERROR;
}

// Works in a fixed order: in-use check, presence, the provider's source, the stop eventfd,
// registration, then the reader thread. A failure before the thread starts frees the device and
// its source through the unique_ptr.
MMRESULT midiInOpen(HMIDIIN* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  // In the test build, a fault set for open is returned before any argument is checked.
  NW_MIDI_FAULT(open);
  if (!handle) return MMSYSERR_INVALPARAM;
  *handle = nullptr;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  // With CALLBACK_NULL the device has no proc, so notify calls nothing.
  if (kind != CALLBACK_FUNCTION && kind != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  if (kind == CALLBACK_FUNCTION && !callback) return MMSYSERR_INVALPARAM;
  DeviceEntry entry;
  if (!deviceAt(deviceId, entry)) return MMSYSERR_BADDEVICEID;
  auto& reg = registry();
  {
    std::lock_guard lock(reg.mu);
    // The same interface path open under any handle means this process already holds the device.
    for (MidiInDevice* d : reg.handles)
      if (d->entry.interfacePath == entry.interfacePath) return MMSYSERR_ALLOCATED;
  }
  if (!present(entry)) return MMSYSERR_NODRIVER;

  auto device = std::make_unique<MidiInDevice>();
  device->entry = entry;
  MMRESULT r = MMSYSERR_NODRIVER;
  switch (entry.provider) {
    case Provider::Alsa:
      r = detail::openAlsaSource(entry, device->source);
      break;
    case Provider::Virtual:
#ifdef NOTEWARDEN_TEST_HOOKS
      r = detail::openVirtualSource(entry, device->source);
#endif
      break;
  }
  if (r != MMSYSERR_NOERROR) return r;
  device->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (device->stopFd < 0) return MMSYSERR_NOMEM;
  device->proc = kind == CALLBACK_FUNCTION ? reinterpret_cast<MIDIINPROC>(callback) : nullptr;
  device->instance = instance;
  {
    std::lock_guard lock(reg.mu);
    // Checked again: a second open of the same device may have raced this one.
    for (MidiInDevice* d : reg.handles)
      if (d->entry.interfacePath == entry.interfacePath) {
        ::close(device->stopFd);
        return MMSYSERR_ALLOCATED;
      }
    // Registration happens under the same lock as the second check, so no other open can come
    // between them.
    reg.handles.insert(device.get());
  }
  MidiInDevice* d = device.get();
  try {
    // The reader starts at once but delivers nothing until midiInStart sets started.
    d->reader = std::thread([d] {
      nw::ThreadGuard guard("midi-reader");
      raiseThreadToRealtime(kReaderRealtimePriority);
      d->readLoop();
    });
  } catch (...) {
    std::lock_guard lock(reg.mu);
    reg.handles.erase(d);
    ::close(d->stopFd);
    return MMSYSERR_NOMEM;
  }
  // From here on the handle owns the device, and only midiInClose frees it.
  device.release();
  *handle = d;
  // MIM_OPEN is delivered on the opening thread, after *handle is set.
  d->notify(MIM_OPEN, 0, 0);
  return MMSYSERR_NOERROR;
}

namespace {
bool valid(HMIDIIN h) {
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  return h && reg.handles.count(h) != 0;
}
}  // namespace

MMRESULT midiInPrepareHeader(HMIDIIN h, MIDIHDR* header, UINT headerSize) {
  NW_MIDI_FAULT(prepare);
  if (!valid(h)) return MMSYSERR_INVALHANDLE;
  // The reader copies into lpData up to dwBufferLength, so a buffer with no data pointer or no
  // room is refused.
  if (!header || headerSize < sizeof(MIDIHDR) || !header->lpData || header->dwBufferLength == 0)
    return MMSYSERR_INVALPARAM;
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiInUnprepareHeader(HMIDIIN h, MIDIHDR* header, UINT headerSize) {
  NW_MIDI_FAULT(unprepare);
  if (!valid(h)) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(h->queueMu);
  // A queued buffer still belongs to the reader until it is completed or reset.
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiInAddBuffer(HMIDIIN h, MIDIHDR* header, UINT headerSize) {
  NW_MIDI_FAULT(addBuffer);
  if (!valid(h)) return MMSYSERR_INVALHANDLE;
  if (!header || headerSize < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(h->queueMu);
  if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags | MHDR_INQUEUE) & ~MHDR_DONE;
  // The reader appends at dwBytesRecorded, so each reuse of the buffer starts counting from zero.
  header->dwBytesRecorded = 0;
  h->queue.push_back(header);
  return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN h) {
  NW_MIDI_FAULT(start);
  if (!valid(h)) return MMSYSERR_INVALHANDLE;
  // A second start while running keeps the first start time, so arrival times keep counting from
  // it.
  if (!h->started.load()) {
    h->startNs.store(monotonicNs(), std::memory_order_relaxed);
    h->started.store(true, std::memory_order_release);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN h) {
  NW_MIDI_COUNT(stop);
  if (!valid(h)) return MMSYSERR_INVALHANDLE;
  // Clearing started first makes bytes() discard new input; taking deliverMu then waits out any
  // delivery already under way.
  h->started.store(false, std::memory_order_release);
  std::lock_guard deliver(h->deliverMu);
  // A partly filled buffer is handed back; empty ones stay queued.
  h->sysexEnd();
  return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN h) {
  NW_MIDI_COUNT(reset);
  if (!valid(h)) return MMSYSERR_INVALHANDLE;
  h->started.store(false, std::memory_order_release);
  std::lock_guard deliver(h->deliverMu);
  h->parser.reset();
  std::deque<MIDIHDR*> pending;
  {
    std::lock_guard lock(h->queueMu);
    // The whole queue is taken under queueMu. Every buffer in it, filled or empty, is then
    // completed outside that lock.
    pending.swap(h->queue);
  }
  for (MIDIHDR* header : pending) h->complete(header);
  return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN h) {
  NW_MIDI_COUNT(close);
  auto& reg = registry();
  {
    std::lock_guard lock(reg.mu);
    if (!h || reg.handles.count(h) == 0) return MMSYSERR_INVALHANDLE;
    {
      std::lock_guard queue(h->queueMu);
      // Close refuses while buffers are queued, so the caller must reset first to get them back.
      if (!h->queue.empty()) return MIDIERR_STILLPLAYING;
    }
    // The reader cannot close its own device: it would wait for itself.
    if (h->reader.get_id() == std::this_thread::get_id()) return MMSYSERR_ERROR;
    // The handle is erased before the join, so calls on it from other threads fail as invalid
    // while it is being torn down.
    reg.handles.erase(h);
  }
  h->started.store(false, std::memory_order_release);
  // Writing 1 to the eventfd makes fds[0] readable, which ends the reader's loop.
  const std::uint64_t one = 1;
  (void)!::write(h->stopFd, &one, sizeof one);
  // After the join the reader can make no more callbacks, so the source and the device can be
  // freed.
  h->reader.join();
  ::close(h->stopFd);
  h->source.reset();
  // MIM_CLOSE is the last callback. It is sent on the closing thread just before the device is
  // deleted.
  h->notify(MIM_CLOSE, 0, 0);
  delete h;
  return MMSYSERR_NOERROR;
}

MMRESULT midiInGetErrorTextW(MMRESULT result, WCHAR* text, UINT textLength) {
  if (!text || textLength == 0) return MMSYSERR_INVALPARAM;
  const char16_t* message = nullptr;
  switch (result) {
    case MMSYSERR_NOERROR: message = u"No error."; break;
    case MMSYSERR_ERROR: message = u"Unspecified error."; break;
    case MMSYSERR_BADDEVICEID: message = u"The device identifier is out of range."; break;
    case MMSYSERR_NOTENABLED: message = u"The driver is not enabled."; break;
    case MMSYSERR_ALLOCATED: message = u"The device is already in use."; break;
    case MMSYSERR_INVALHANDLE: message = u"The device handle is not valid."; break;
    case MMSYSERR_NODRIVER: message = u"No driver serves this device."; break;
    case MMSYSERR_NOMEM: message = u"Out of memory."; break;
    case MMSYSERR_NOTSUPPORTED: message = u"The function is not supported."; break;
    case MMSYSERR_INVALFLAG: message = u"A flag is not valid."; break;
    case MMSYSERR_INVALPARAM: message = u"A parameter is not valid."; break;
    case MIDIERR_UNPREPARED: message = u"The buffer has not been prepared."; break;
    case MIDIERR_STILLPLAYING: message = u"Buffers are still queued."; break;
    // For an unknown code the text buffer is left untouched.
    default: return MMSYSERR_BADERRNUM;
  }
  UINT i = 0;
  // At most textLength - 1 units are copied and a NUL always follows: with textLength 5, "No
  // error." becomes "No e".
  for (; message[i] && i + 1 < textLength; ++i) text[i] = message[i];
  text[i] = u'\0';
  return MMSYSERR_NOERROR;
}

#ifdef NOTEWARDEN_TEST_HOOKS
namespace testing {

void setMidiFaults(const MidiFaults& faults) {
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  reg.test.faults = faults;
}

void clearMidiFaults() { setMidiFaults(MidiFaults{}); }

MidiCallCounts midiCallCounts() {
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  return reg.test.counts;
}

void resetMidiCallCounts() {
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  reg.test.counts = MidiCallCounts{};
}

void setBeforeScanHook(std::function<void(int)> hook) {
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  reg.test.beforeScan = std::move(hook);
  // Resetting the counter makes the hook's argument start again at 1 on the next scan.
  reg.test.scans = 0;
}

int openMidiInDeviceCount() {
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  return int(reg.handles.size());
}

}  // namespace testing
#endif

}  // namespace nw::platform
