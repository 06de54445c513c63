// The back end over real virtual ports, with the layer's fault switches for
// the driver refusals that a pipe cannot produce.
#include "midi/winmm_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "midi/midi_bridge.h"
#include "midi_fake_app.h"
#include "platform/midi_in_testing.h"

namespace nw::midi {
namespace {

namespace fs = std::filesystem;
namespace pt = nw::platform::testing;
using namespace std::chrono_literals;
using namespace nw::platform;

// Each test gets its own folder of named pipes, named by process id and test, and points the
// virtual MIDI layer at it through NOTEWARDEN_VIRTUAL_MIDI_DIR; each pipe is a port named after
// its file. Faults and call counts are reset before the back end is made, so each test starts from
// a known state.
class WinMmBackend : public ::testing::Test {
 protected:
  // Ignoring SIGPIPE makes a write to a pipe whose reader has gone fail with an error instead of
  // ending the test process.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    dir_ = fs::temp_directory_path() / ("nw-midi-backend-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("NOTEWARDEN_VIRTUAL_MIDI_DIR", dir_.c_str(), 1);
    pt::clearMidiFaults();
    pt::resetMidiCallCounts();
    backend_ = std::make_unique<WinMmMidiBackend>();
  }
  void TearDown() override {
    // The back end is destroyed first so that it closes its port; after that no device may remain
    // open.
    backend_.reset();
    pt::clearMidiFaults();
    pt::setBeforeScanHook({});
    EXPECT_EQ(pt::openMidiInDeviceCount(), 0);
    fs::remove_all(dir_);
  }

  void makePort(const std::string& file) { ASSERT_EQ(::mkfifo((dir_ / file).c_str(), 0600), 0); }

  // Writes to the port's pipe; false when no device holds it open.
  bool play(const std::string& file, std::vector<std::uint8_t> bytes) {
    // Opening a FIFO write-only and non-blocking fails when no process has it open for reading,
    // which is how play tells that a port is closed.
    const int fd = ::open((dir_ / file).c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    // A short write counts as a failure too.
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
  }

  // A note played on the port arrives as an event.
  void expectDelivers(const std::string& file, std::uint8_t note) {
    const std::size_t before = app_.events().size();
    ASSERT_TRUE(play(file, {0x90, note, 100})) << file << " is not open";
    // Waits for one event more than there were before the note, up to the default timeout.
    const auto events = app_.waitForEvents(before + 1);
    ASSERT_EQ(events.size(), before + 1) << file << " delivered nothing";
    EXPECT_NE(events.back().payload.find("\"note\":" + std::to_string(note) + ","), std::string::npos);
  }
  // No device holds the port's pipe any more.
  void expectClosed(const std::string& file) { EXPECT_FALSE(play(file, {0x90, 1, 1})) << file << " is still open"; }

  fs::path dir_;
  test::MidiFakeApp app_;
  std::unique_ptr<WinMmMidiBackend> backend_;
};

TEST_F(WinMmBackend, ListsNamesInOrderKeepingDuplicates) {
  EXPECT_TRUE(backend_->list_ports().names.empty());
  const std::string longName(31, 'K');
  // B is created before A but A is listed first, so the order follows the names, not the order of
  // creation.
  makePort("B Keys");
  makePort("A Keys");
  makePort(longName + " one");  // both cut to the same 31 units
  makePort(longName + " two");
  const auto result = backend_->list_ports();
  EXPECT_FALSE(result.error);
  // The two cut names stay as duplicates rather than being merged.
  EXPECT_EQ(result.names, (std::vector<std::string>{"A Keys", "B Keys", longName, longName}));
  EXPECT_EQ(backend_->list_ports().names, result.names);
}

TEST_F(WinMmBackend, OpensByExactNameAndEmitsNotesWithMicrosecondTimestamps) {
  makePort("Keys");
  for (const char* wrong : {"keys", " Keys", "Keys ", ""}) {
    // Matching is exact: a change of case, a leading or trailing space, or an empty name all give
    // the not-found text with the name quoted.
    EXPECT_EQ(backend_->open_port(wrong, &app_), "MIDI port '" + std::string(wrong) + "' not found");
  }
  ASSERT_EQ(backend_->open_port("Keys", &app_), std::nullopt);
  // Note-on 60 at velocity 100, a note-off at velocity 64, a note-on at velocity 0, then a program
  // change and a control change: three note events.
  ASSERT_TRUE(play("Keys", {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40, 0x90, 0x3C, 0x00, 0xC0, 0x05, 0xB0, 0x07, 0x64}));
  const auto events = app_.waitForEvents(3);
  ASSERT_EQ(events.size(), 3u);
  const std::regex payload(R"(\{"note":60,"velocity":(100|64|0),"channel":0,"timestampUs":(\d+)\})");
  EXPECT_EQ(events[0].event, "midi-note-on");
  EXPECT_EQ(events[1].event, "midi-note-off");
  EXPECT_EQ(events[2].event, "midi-note-off");
  for (const auto& e : events) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(e.payload, m, payload)) << e.payload;
    // Timestamps are whole milliseconds given in microseconds, so each one is a multiple of 1000.
    EXPECT_EQ(std::stoull(m[2]) % 1000, 0u);
  }
  // Waits briefly to catch any late event from the program or control change.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(app_.events().size(), 3u) << "a program or control change was emitted";
}

TEST_F(WinMmBackend, ConnectingThePortItHoldsAgainSucceedsWithOneLiveConnection) {
  makePort("Keys");
  ASSERT_EQ(backend_->open_port("Keys", &app_), std::nullopt);
  pt::resetMidiCallCounts();
  // Reopening the held port closes its device once and leaves exactly one open, and a note played
  // afterwards arrives once.
  EXPECT_EQ(backend_->open_port("Keys", &app_), std::nullopt);
  EXPECT_EQ(pt::midiCallCounts().close, 1) << "the held device was not released before it was opened again";
  EXPECT_EQ(pt::openMidiInDeviceCount(), 1);
  expectDelivers("Keys", 61);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(app_.events().size(), 1u) << "a note came twice";
}

// What a reload of the page does: the page-reset closes the inputs through the managed
// state, and the new page connects the same port again.
TEST_F(WinMmBackend, ADeviceOpenedForOnePageIsClosedOnReloadAndOpensAgainForTheNext) {
  makePort("Keys");
  // Connects through the command handler and the managed state, as the page does, not through
  // backend_.
  manageMidiState(app_);
  auto connect = [this] {
    test::Reply reply;
    EXPECT_TRUE(midi_invoke_handler(app_, {"connect_midi_input", {{"portName", "Keys"}}, "main"}, reply.responder()));
    EXPECT_TRUE(reply.answered);
    return reply;
  };
  auto first = connect();
  ASSERT_TRUE(first.ok) << first.json;
  expectDelivers("Keys", 60);

  closeMidiInputs(app_);
  expectClosed("Keys");  // nothing of the old connection is left to deliver
  EXPECT_EQ(pt::openMidiInDeviceCount(), 0);

  auto second = connect();
  ASSERT_TRUE(second.ok) << second.json;
  expectDelivers("Keys", 62);
  // One event per connection: nothing from the first connection remains after the reload.
  EXPECT_EQ(app_.events().size(), 2u);
  closeMidiInputs(app_);
}

TEST_F(WinMmBackend, AFailedSwitchReportsItsTextAndKeepsTheOldPortDelivering) {
  struct Case {
    pt::MidiFaults faults;
    const char* text;
    int prepares, adds, unprepares;  // how far the set-up got
  };
  // The counts show how far set-up got before the fault: a prepare fault stops at the first
  // prepare, an add fault undoes its one prepared buffer, and a start fault comes after four
  // prepares and adds, all of them undone.
  const std::vector<Case> cases = {
      {{.open = MMSYSERR_ALLOCATED}, "could not create Windows MM MIDI input port (MMSYSERR_ALLOCATED)", 0, 0, 0},
      {{.open = MMSYSERR_NODRIVER}, "could not create Windows MM MIDI input port", 0, 0, 0},
      {{.prepare = MMSYSERR_NOMEM}, "could not initialize Windows MM MIDI input port (PrepareHeader)", 1, 0, 0},
      {{.addBuffer = MMSYSERR_ERROR}, "could not initialize Windows MM MIDI input port (AddBuffer)", 1, 1, 1},
      {{.start = MMSYSERR_ERROR}, "could not start Windows MM MIDI input port", 4, 4, 4},
  };
  makePort("Old");
  makePort("New");
  ASSERT_EQ(backend_->open_port("Old", &app_), std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    pt::resetMidiCallCounts();
    pt::setMidiFaults(c.faults);
    EXPECT_EQ(backend_->open_port("New", &app_), c.text);
    pt::clearMidiFaults();
    const auto counts = pt::midiCallCounts();
    EXPECT_EQ(counts.prepare, c.prepares);
    EXPECT_EQ(counts.addBuffer, c.adds);
    EXPECT_EQ(counts.unprepare, c.unprepares);
    // The device is closed unless the open itself failed.
    EXPECT_EQ(counts.close, c.faults.open ? 0 : 1) << "the device opened by the attempt was not closed";
    expectClosed("New");
    expectDelivers("Old", 62);
  }
  // Failed attempts report their text in the answer and log no warnings.
  EXPECT_TRUE(app_.warnings().empty());
  // Nothing of the failed attempts holds the new port.
  ASSERT_EQ(backend_->open_port("New", &app_), std::nullopt);
  expectClosed("Old");
  expectDelivers("New", 63);
}

TEST_F(WinMmBackend, APortGoneBetweenListingAndOpeningIsAnInvalidPort) {
  makePort("Keys");
  makePort("Keys2");
  // open_port scans once to choose the port and once to find its device again.
  pt::setBeforeScanHook([this](int scan) {
    // The hook removes Keys just before the second scan, so the port chosen in the first scan is
    // gone when its device is looked up again.
    if (scan == 2) fs::remove(dir_ / "Keys");
  });
  EXPECT_EQ(backend_->open_port("Keys", &app_), "invalid port");
  EXPECT_EQ(pt::openMidiInDeviceCount(), 0);
}

TEST_F(WinMmBackend, ASwitchClosesTheOldPortAndRestartsTheClock) {
  makePort("A");
  makePort("B");
  ASSERT_EQ(backend_->open_port("A", &app_), std::nullopt);
  // A stays open for 300 ms before the switch; a timestamp under 250 ms on B shows that B's clock
  // started at its own open.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(backend_->open_port("B", &app_), std::nullopt);
  expectClosed("A");
  expectDelivers("B", 64);
  const std::regex ts(R"("timestampUs":(\d+)\})");
  std::smatch m;
  const auto payload = app_.events().back().payload;
  ASSERT_TRUE(std::regex_search(payload, m, ts));
  EXPECT_LT(std::stoull(m[1]), 250'000u) << "the time base of the old port carried over";
}

TEST_F(WinMmBackend, CloseStopsDeliveryAndWarnsOncePerBufferThatWouldNotUnprepare) {
  makePort("Keys");
  // close_port with nothing open does nothing.
  backend_->close_port();  // nothing open
  ASSERT_EQ(backend_->open_port("Keys", &app_), std::nullopt);
  pt::setMidiFaults({.unprepare = MMSYSERR_ERROR});
  backend_->close_port();
  backend_->close_port();
  pt::clearMidiFaults();
  expectClosed("Keys");
  // Four warnings, one for each buffer that would not unprepare; the port still ends closed and
  // opens again.
  EXPECT_EQ(app_.warnings(), std::vector<std::string>(
                                 4, "Warning: Ignoring error shutting down Windows MM input port (UnprepareHeader)."));
  ASSERT_EQ(backend_->open_port("Keys", &app_), std::nullopt);
}

TEST_F(WinMmBackend, DestroyingTheBackEndClosesItsPort) {
  makePort("Keys");
  ASSERT_EQ(backend_->open_port("Keys", &app_), std::nullopt);
  // Destroying the back end without calling close_port still frees the pipe.
  backend_.reset();
  expectClosed("Keys");
}

}  // namespace
}  // namespace nw::midi
