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
  EXPECT_NO_THROW(on_midi_message(app, 0, note));
}

}  // namespace
}  // namespace nw::midi
