// The MIDI input layer over real named pipes: listing, delivery, timing,
// unplugging and closing, as a driver would behave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_in.h"
#include "platform/midi_in_testing.h"

namespace nw::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Received {
  UINT message;
  DWORD_PTR param1;
  DWORD_PTR param2;
  std::string longData;  // bytes of a MIM_LONGDATA buffer
};

class Recorder {
 public:
  // Registered with CALLBACK_FUNCTION, with the Recorder's address as the instance value. The lock
  // and notify let waitFor on the test thread see items added from whatever thread the port
  // delivers on.
  static void CALLBACK_proc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    auto* self = reinterpret_cast<Recorder*>(instance);
    Received r{message, p1, p2, {}};
    if (message == MIM_LONGDATA) {
      auto* h = reinterpret_cast<MIDIHDR*>(p1);
      // Only dwBytesRecorded bytes are copied, not the whole buffer. In the sysex test, the second
      // 4-byte buffer yields just "\x04\x05\xF7".
      r.longData.assign(h->lpData, h->dwBytesRecorded);
    }
    std::lock_guard lock(self->mu_);
    self->items_.push_back(std::move(r));
    self->cv_.notify_all();
  }

  // Waits until `count` items of that message have arrived.
  std::vector<Received> waitFor(UINT message, std::size_t count, std::chrono::milliseconds timeout = 2s) {
    std::unique_lock lock(mu_);
    // The predicate recounts matching items on each wake. On timeout the partial list is still
    // returned, so callers check its size. A 0ms timeout just counts what has arrived so far.
    cv_.wait_for(lock, timeout, [&] { return of(message).size() >= count; });
    return of(message);
  }
  std::vector<Received> all() {
    std::lock_guard lock(mu_);
    // Returns a copy taken under the lock, so callers can inspect it while callbacks keep
    // appending.
    return items_;
  }

 private:
  // Reads items_ without locking. Callers must already hold mu_.
  std::vector<Received> of(UINT message) const {
    std::vector<Received> out;
    for (const auto& r : items_)
      if (r.message == message) out.push_back(r);
    return out;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Received> items_;
};

class VirtualPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writer whose reader has closed gets EPIPE instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    // The process id and test name make each test's port directory its own. The remove_all clears
    // anything left there by an earlier run.
    dir_ = fs::temp_directory_path() / ("nw-vmidi-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("NOTEWARDEN_VIRTUAL_MIDI_DIR", dir_.c_str(), 1);
    // Faults and call counts are shared state in the testing hooks, so they are reset here to keep
    // one test's switches from reaching the next.
    testing::clearMidiFaults();
    testing::resetMidiCallCounts();
  }
  void TearDown() override {
    // Writers are closed before checking that every device was closed, and the directory is
    // removed last.
    for (int fd : writers_) ::close(fd);
    testing::clearMidiFaults();
    testing::setBeforeScanHook({});
    EXPECT_EQ(testing::openMidiInDeviceCount(), 0) << "a test left a device open";
    fs::remove_all(dir_);
  }

  void makePort(const std::string& name) { ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0); }

  // Index of the port of that file in a fresh scan.
  UINT indexOf(const std::string& name) {
    // Counting rescans the directory; the later device queries use this scan. If the name is
    // missing, n is returned, which is one past the last valid index.
    const UINT n = midiInGetNumDevs();
    for (UINT i = 0; i < n; ++i)
      if (nameAt(i) == name) return i;
    ADD_FAILURE() << "no port " << name;
    return n;
  }

  static std::string nameAt(UINT i) {
    MIDIINCAPSW caps{};
    if (midiInGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) return "<none>";
    std::string s;
    for (auto u : caps.szPname) {
      if (!u) break;
      s.push_back(u < 0x80 ? char(u) : '?');
    }
    return s;
  }

  int writer(const std::string& name) {
    // A non-blocking open of a FIFO for writing fails unless some reader already has it open. So
    // tests call writer only after the port has been opened.
    const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    writers_.push_back(fd);
    return fd;
  }

  // A short write fails the test. Each write here is a few bytes, well under the size a pipe
  // writes atomically.
  static void write(int fd, std::vector<std::uint8_t> bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  HMIDIIN open(const std::string& name, Recorder& rec) {
    HMIDIIN h = nullptr;
    // Returns a null handle if the open fails; the EXPECT records the failure code.
    EXPECT_EQ(midiInOpen(&h, indexOf(name), reinterpret_cast<DWORD_PTR>(&Recorder::CALLBACK_proc),
                         reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    return h;
  }

  fs::path dir_;
  std::vector<int> writers_;
};

TEST_F(VirtualPorts, ListsPipesInNameOrderWithNamesCutTo31Units) {
  makePort("b keys");
  makePort("a keys");
  std::ofstream(dir_ / "a plain file") << "not a port";
  makePort(std::string(40, 'x'));

  // Only the three FIFOs count; the plain file is skipped. The 40-character name comes back cut to
  // 31 units.
  ASSERT_EQ(midiInGetNumDevs(), 3u);
  EXPECT_EQ(nameAt(0), "a keys");
  EXPECT_EQ(nameAt(1), "b keys");
  EXPECT_EQ(nameAt(2), std::string(31, 'x'));

  ULONG bytes = 0;
  ASSERT_EQ(midiInMessage(reinterpret_cast<HMIDIIN>(UINT_PTR(0)), DRV_QUERYDEVICEINTERFACESIZE,
                          reinterpret_cast<DWORD_PTR>(&bytes), 0),
            MMSYSERR_NOERROR);
  // The size is in bytes, so halving it gives the number of UTF-16 units, including the
  // terminating null checked below.
  std::u16string path(bytes / 2, u'?');
  ASSERT_EQ(midiInMessage(reinterpret_cast<HMIDIIN>(UINT_PTR(0)), DRV_QUERYDEVICEINTERFACE,
                          reinterpret_cast<DWORD_PTR>(path.data()), bytes),
            MMSYSERR_NOERROR);
  EXPECT_EQ(path.back(), u'\0');
  EXPECT_NE(path.find(u"a keys"), std::u16string::npos);

  // A port removed after the scan fails its queries; indices past the scan are bad.
  fs::remove(dir_ / "b keys");
  MIDIINCAPSW caps{};
  // Index 1 still refers to the removed port from the last scan, and its query fails. Index 3 is
  // past that scan's 3 entries, giving BADDEVICEID.
  EXPECT_NE(midiInGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(midiInGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiInGetNumDevs(), 2u);
}

TEST_F(VirtualPorts, DeliversWholeMessagesFromStartWithMillisecondsSinceStart) {
  makePort("keys");
  Recorder rec;
  HMIDIIN h = open("keys", rec);
  ASSERT_TRUE(h);
  EXPECT_EQ(rec.waitFor(MIM_OPEN, 1).size(), 1u);
  const int fd = writer("keys");

  // Sent while the device is open but not started, so it is never delivered.
  write(fd, {0x90, 0x30, 0x10});  // before the start: not recorded
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(40ms);
  // The second note uses running status: 3C 00 comes out as the full message 90 3C 00, packed as
  // 0x003C90.
  write(fd, {0x90, 0x3C, 0x64, 0x3C, 0x00});  // running status

  const auto data = rec.waitFor(MIM_DATA, 2);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].param1, 0x643C90u);
  EXPECT_EQ(data[1].param1, 0x003C90u);
  // param2 is milliseconds since midiInStart. The 40ms sleep before writing sets its lower bound.
  EXPECT_GE(data[0].param2, 40u);
  EXPECT_LT(data[0].param2, 1000u);

  ASSERT_EQ(midiInStop(h), MMSYSERR_NOERROR);
  write(fd, {0x80, 0x3C, 0x40});
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec.waitFor(MIM_DATA, 3, 0ms).size(), 2u) << "input after stop was delivered";

  ASSERT_EQ(midiInClose(h), MMSYSERR_NOERROR);
  // MIM_CLOSE is the last callback a close produces.
  EXPECT_EQ(rec.all().back().message, UINT(MIM_CLOSE));
}

TEST_F(VirtualPorts, OpenDeviceIsRefusedAsAllocatedUntilClosed) {
  makePort("keys");
  Recorder rec;
  HMIDIIN h = open("keys", rec);
  HMIDIIN again = nullptr;
  EXPECT_EQ(midiInOpen(&again, indexOf("keys"), reinterpret_cast<DWORD_PTR>(&Recorder::CALLBACK_proc),
                       reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
            MMSYSERR_ALLOCATED);
  // A refused open leaves the handle null.
  EXPECT_EQ(again, nullptr);
  ASSERT_EQ(midiInClose(h), MMSYSERR_NOERROR);
  h = open("keys", rec);
  ASSERT_TRUE(h);
  EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

TEST_F(VirtualPorts, DeletingThePipeUnplugsThePort) {
  makePort("keys");
  Recorder rec;
  HMIDIIN h = open("keys", rec);
  ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
  const int fd = writer("keys");
  write(fd, {0x90, 0x3C, 0x64});
  ASSERT_EQ(rec.waitFor(MIM_DATA, 1).size(), 1u);

  fs::remove(dir_ / "keys");
  // The open writer keeps the pipe usable, so this write succeeds, but the unplugged port delivers
  // nothing more.
  write(fd, {0x90, 0x3E, 0x64});  // the writer still holds the pipe
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec.waitFor(MIM_DATA, 2, 0ms).size(), 1u);
  EXPECT_EQ(midiInGetNumDevs(), 0u);
  EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

// Deleted with nothing more written, and made again under the same name: the
// reader tells at once, and the new pipe is another device that opens.
TEST_F(VirtualPorts, ADeletedPipeIsReportedGoneOnceWithoutAnotherWrite) {
  makePort("keys");
  Recorder rec;
  HMIDIIN h = open("keys", rec);
  ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
  fs::remove(dir_ / "keys");
  // The new FIFO under the old name is a different file, so the open device is still reported
  // gone.
  makePort("keys");
  EXPECT_EQ(rec.waitFor(MIM_DEVICEGONE, 1).size(), 1u);
  std::this_thread::sleep_for(50ms);
  // After 50ms there is still only one MIM_DEVICEGONE.
  EXPECT_EQ(rec.waitFor(MIM_DEVICEGONE, 2, 0ms).size(), 1u);

  Recorder again;
  HMIDIIN h2 = open("keys", again);
  ASSERT_EQ(midiInStart(h2), MMSYSERR_NOERROR);
  write(writer("keys"), {0x90, 0x40, 0x64});
  EXPECT_EQ(again.waitFor(MIM_DATA, 1).size(), 1u);
  EXPECT_EQ(midiInClose(h2), MMSYSERR_NOERROR);
  // A handle whose device went away still closes normally.
  EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

TEST_F(VirtualPorts, AStoppedDeviceIsNotReportedGone) {
  makePort("keys");
  Recorder rec;
  HMIDIIN h = open("keys", rec);
  fs::remove(dir_ / "keys");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec.waitFor(MIM_DEVICEGONE, 1, 0ms).size(), 0u);
  EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

TEST_F(VirtualPorts, NoCallbackRunsAfterCloseReturns) {
  makePort("keys");
  Recorder rec;
  HMIDIIN h = open("keys", rec);
  ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
  const int fd = writer("keys");
  std::atomic<bool> stop{false};
  // Writes as fast as possible so callbacks are in flight while close runs. Write failures once
  // nobody reads are ignored.
  std::thread flood([&] {
    const std::uint8_t note[3] = {0x90, 0x3C, 0x64};
    while (!stop) (void)!::write(fd, note, sizeof note);
  });
  ASSERT_GE(rec.waitFor(MIM_DATA, 50).size(), 50u);
  ASSERT_EQ(midiInClose(h), MMSYSERR_NOERROR);
  // Snapshot taken right after close returns. Fifty milliseconds later the count must be
  // unchanged.
  const std::size_t atClose = rec.all().size();
  std::this_thread::sleep_for(50ms);
  stop = true;
  flood.join();
  EXPECT_EQ(rec.all().size(), atClose);
  EXPECT_EQ(rec.all().back().message, UINT(MIM_CLOSE));
}

TEST_F(VirtualPorts, SystemExclusiveFillsQueuedBuffersInOrder) {
  makePort("keys");
  Recorder rec;
  HMIDIIN h = open("keys", rec);
  // Three 4-byte buffers for a 7-byte message: the first takes four bytes, the second the
  // remaining three, and the third stays queued.
  char mem[3][4];
  MIDIHDR hdr[3]{};
  for (int i = 0; i < 3; ++i) {
    hdr[i].lpData = mem[i];
    hdr[i].dwBufferLength = 4;
    // Adding a header that was never prepared is refused.
    EXPECT_EQ(midiInAddBuffer(h, &hdr[i], sizeof hdr[i]), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiInPrepareHeader(h, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(h, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
  write(writer("keys"), {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7});

  const auto longs = rec.waitFor(MIM_LONGDATA, 2);
  ASSERT_EQ(longs.size(), 2u);
  EXPECT_EQ(longs[0].longData, std::string("\xF0\x01\x02\x03", 4));
  EXPECT_EQ(longs[1].longData, std::string("\x04\x05\xF7", 3));
  EXPECT_TRUE(hdr[0].dwFlags & MHDR_DONE);

  // The third buffer is still queued: it cannot be unprepared, and the device
  // cannot close until a reset hands it back.
  EXPECT_EQ(midiInUnprepareHeader(h, &hdr[2], sizeof hdr[2]), MIDIERR_STILLPLAYING);
  EXPECT_EQ(midiInClose(h), MIDIERR_STILLPLAYING);
  // Reset hands back the still-queued third buffer, as a third MIM_LONGDATA.
  ASSERT_EQ(midiInReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(rec.waitFor(MIM_LONGDATA, 3).size(), 3u);
  for (auto& header : hdr) EXPECT_EQ(midiInUnprepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
}

TEST_F(VirtualPorts, FaultSwitchesFailTheirCallsUntilCleared) {
  makePort("keys");
  Recorder rec;
  // Each setMidiFaults call replaces the previous set. After the start fault is set below, open
  // succeeds again.
  testing::setMidiFaults({.open = MMSYSERR_ALLOCATED});
  HMIDIIN h = nullptr;
  EXPECT_EQ(midiInOpen(&h, indexOf("keys"), reinterpret_cast<DWORD_PTR>(&Recorder::CALLBACK_proc),
                       reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
            MMSYSERR_ALLOCATED);
  testing::setMidiFaults({.start = MMSYSERR_ERROR});
  h = open("keys", rec);
  EXPECT_EQ(midiInStart(h), MMSYSERR_ERROR);
  testing::clearMidiFaults();
  EXPECT_EQ(midiInStart(h), MMSYSERR_NOERROR);
  EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
  const auto counts = testing::midiCallCounts();
  // Counts include calls failed by a fault: two opens, one faulted, and two starts, one faulted.
  EXPECT_EQ(counts.open, 2);
  EXPECT_EQ(counts.start, 2);
}

}  // namespace
}  // namespace nw::platform
