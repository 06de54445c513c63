/*
 * Drives on_midi_message with raw MIDI bytes into a fake app and checks the events it emits. The
 * first tests cover decoding: only three-byte note-on and note-off messages become events, with
 * the channel taken from the low nibble of the status byte. The rest run messages through a
 * NoteFloodGate. The gate passes musical rates whole and drops note-ons above its rate together
 * with their own note-offs. It emits one midi-flood event for a flood and still passes the release
 * of a note that sounded before it.
 */
#include "midi/note_callback.h"

#include <gtest/gtest.h>

#include <vector>

#include "midi_fake_app.h"

namespace nw::midi {
namespace {

struct Case {
  const char* name;
  std::vector<std::uint8_t> message;
  std::uint64_t timestampUs;
  const char* event;  // nullptr: nothing emitted
  const char* payload;
};

TEST(NoteCallback, EmitsNoteEventsAndDropsEverythingElse) {
  // Worked cases: 0x9A is a note-on on channel 10 and, with velocity 0, becomes a note-off; 0x8F
  // is a note-off on channel 15; data bytes are not masked to seven bits; a message is dropped
  // when it is shorter than three bytes, when its status is not 0x8n or 0x9n, or when its first
  // byte is not a status byte.
  const std::vector<Case> cases = {
      {"note-on", {0x90, 60, 100}, 5000, "midi-note-on", R"({"note":60,"velocity":100,"channel":0,"timestampUs":5000})"},
      {"note-on velocity 0 is a note-off", {0x9A, 60, 0}, 0, "midi-note-off",
       R"({"note":60,"velocity":0,"channel":10,"timestampUs":0})"},
      {"note-off keeps its release velocity", {0x8F, 64, 0x40}, 12000, "midi-note-off",
       R"({"note":64,"velocity":64,"channel":15,"timestampUs":12000})"},
      {"bytes after the third ignored", {0x91, 60, 100, 0x45, 0x12}, 1000, "midi-note-on",
       R"({"note":60,"velocity":100,"channel":1,"timestampUs":1000})"},
      {"data bytes above 127 pass unchanged", {0x90, 0xFF, 0x80}, 3000, "midi-note-on",
       R"({"note":255,"velocity":128,"channel":0,"timestampUs":3000})"},
      {"largest timestamp", {0x80, 0, 0}, 18446744073709551615ull, "midi-note-off",
       R"({"note":0,"velocity":0,"channel":0,"timestampUs":18446744073709551615})"},
      {"two-byte note-on", {0x90, 60}, 0, nullptr, nullptr},
      {"empty", {}, 0, nullptr, nullptr},
      {"control change", {0xB0, 7, 100}, 0, nullptr, nullptr},
      {"pitch bend", {0xE0, 0, 64}, 0, nullptr, nullptr},
      {"polyphonic pressure", {0xA0, 60, 10}, 0, nullptr, nullptr},
      {"program change", {0xC0, 5}, 0, nullptr, nullptr},
      {"timing clock", {0xF8}, 0, nullptr, nullptr},
      {"active sensing", {0xFE}, 0, nullptr, nullptr},
      {"system exclusive", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0, nullptr, nullptr},
      {"system exclusive piece that looks like a note", {0x10, 0x90, 0x3C}, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh app for each case, so each case sees only its own events.
    test::MidiFakeApp app;
    on_midi_message(app, c.timestampUs, c.message);
    const auto events = app.events();
    if (!c.event) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].event, c.event) << c.name;
    EXPECT_EQ(events[0].payload, c.payload) << c.name;
  }
}

TEST(NoteCallback, AFailingEmitDoesNotEscape) {
  struct ThrowingApp : test::MidiFakeApp {
    void emit(const std::string&, const std::string&) override { throw std::runtime_error("no web view"); }
  } app;
  const std::uint8_t note[3] = {0x90, 60, 100};
  // on_midi_message handles the exception from emit, so nothing reaches the caller.
  EXPECT_NO_THROW(on_midi_message(app, 0, note));
}

// A device that floods: every note passes at a musical rate, note-ons above
// the sustained rate are dropped together with their own note-offs, and the
// flood is told once.
TEST(NoteFloodGate, PassesMusicalRatesWhole) {
  test::MidiFakeApp app;
  NoteFloodGate gate;
  // 1,000 notes a second for 10 s: note-on and note-off of each, 1 ms apart.
  std::uint64_t us = 0;
  // 10,000 notes 1 ms apart span 10 s, which is 1,000 a second; each note-on plus its note-off 0.5
  // ms later gives 20,000 events.
  for (int i = 0; i < 10'000; ++i, us += 1000) {
    const std::uint8_t note = std::uint8_t(40 + i % 40);
    const std::uint8_t on[3] = {0x90, note, 90}, off[3] = {0x80, note, 0};
    on_midi_message(app, gate, "keys", us, on);
    on_midi_message(app, gate, "keys", us + 500, off);
  }
  EXPECT_EQ(app.events().size(), 20'000u);
  EXPECT_EQ(gate.dropped(), 0u);
}

TEST(NoteFloodGate, DropsAboveTheRateWithTheirNoteOffsAndTellsOnce) {
  test::MidiFakeApp app;
  NoteFloodGate gate;
  // 10,000 notes a second for 5 s.
  std::uint64_t us = 0;
  int ons = 0, offs = 0;
  // 50,000 notes 100 µs apart span 5 s; each note-off is sent as 0x91 with velocity 0, which
  // decodes as a note-off.
  for (int i = 0; i < 50'000; ++i, us += 100) {
    const std::uint8_t note = std::uint8_t(i % 128);
    const std::uint8_t on[3] = {0x91, note, 90}, off[3] = {0x91, note, 0};
    on_midi_message(app, gate, "keys \"A\"", us, on);
    on_midi_message(app, gate, "keys \"A\"", us + 50, off);
  }
  std::vector<test::Emitted> flood;
  for (const auto& e : app.events()) {
    if (e.event == "midi-note-on") ++ons;
    else if (e.event == "midi-note-off") ++offs;
    else flood.push_back(e);
  }
  // The passed note-ons should come to about the gate's burst plus its rate times the 5 seconds,
  // within 5.
  const double expected = NoteFloodGate::kBurst + NoteFloodGate::kRate * 5.0;
  EXPECT_NEAR(ons, expected, 5.0);
  EXPECT_EQ(offs, ons);  // no note is left held on the page, and none released twice
  ASSERT_EQ(flood.size(), 1u);
  EXPECT_EQ(flood[0].event, "midi-flood");
  EXPECT_EQ(flood[0].payload, R"({"portName":"keys \"A\""})");

  // Once it calms down, every note passes again.
  us += 1'000'000;
  const std::size_t before = app.events().size();
  const std::uint8_t on[3] = {0x90, 60, 90}, off[3] = {0x80, 60, 0};
  on_midi_message(app, gate, "keys", us, on);
  on_midi_message(app, gate, "keys", us + 1000, off);
  EXPECT_EQ(app.events().size(), before + 2);
}

TEST(NoteFloodGate, PassesTheReleaseOfANoteHeldBeforeTheFlood) {
  test::MidiFakeApp app;
  NoteFloodGate gate;
  const std::uint8_t held[3] = {0x90, 30, 90}, release[3] = {0x80, 30, 0};
  // Note 30 is held before the flood, then 1,000 note-ons at once flood the gate, and the release
  // of note 30 must still be the last event.
  on_midi_message(app, gate, "keys", 0, held);
  for (int i = 0; i < 1000; ++i) {
    const std::uint8_t on[3] = {0x90, 60, 90};
    on_midi_message(app, gate, "keys", 10, on);
  }
  on_midi_message(app, gate, "keys", 20, release);
  EXPECT_EQ(app.events().back().event, "midi-note-off");
  EXPECT_EQ(app.events().back().payload, R"({"note":30,"velocity":0,"channel":0,"timestampUs":20})");
}

}  // namespace
}  // namespace nw::midi
