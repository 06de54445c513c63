// The three MIDI commands over a recording back end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "midi/midi_bridge.h"
#include "midi/midi_state.h"
#include "midi_fake_app.h"

namespace nw::midi {
namespace {

using nlohmann::json;

// Records each call as a string in the order made and answers with preset results, so a test can
// set a list or open failure and then check exactly which calls a command reached; openedWith
// keeps the app handle passed to open_port.
class RecordingBackend : public MidiBackend {
 public:
  PortListResult list_ports() override {
    calls.push_back("list");
    return listResult;
  }
  OpenPortResult open_port(std::string_view name, AppHandle* app) override {
    calls.push_back("open:" + std::string(name));
    openedWith = app;
    return openResult;
  }
  void close_port() noexcept override { calls.push_back("close"); }

  PortListResult listResult;
  OpenPortResult openResult;
  AppHandle* openedWith = nullptr;
  std::vector<std::string> calls;
};

class MidiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raw pointer is kept while ownership of the back end moves into the MidiState that app
    // manages, so it stays usable as long as app holds that state.
    auto b = std::make_unique<RecordingBackend>();
    backend = b.get();
    app.state().manage(std::make_shared<MidiState>(std::move(b)));
  }

  test::Reply call(const std::string& command, json args = json::object()) {
    return callOn(app, command, std::move(args));
  }
  static test::Reply callOn(test::MidiFakeApp& on, const std::string& command, json args) {
    test::Reply reply;
    // Checks that the handler's claim matches whether it answered: a handled command must call the
    // responder, an unhandled one must not.
    const bool handled = midi_invoke_handler(on, CommandRequest{command, std::move(args), "main"}, reply.responder());
    EXPECT_EQ(handled, reply.answered) << command;
    return reply;
  }
  // Rejection bodies are JSON string literals, so "driver gone" is expected as its dump, with the
  // quotes added.
  static std::string rejection(std::string_view text) { return json(std::string(text)).dump(); }

  test::MidiFakeApp app;
  RecordingBackend* backend = nullptr;
};

TEST_F(MidiCommands, LeavesOtherCommandNamesToTheFramework) {
  // Names that differ only in case, a trailing space, a missing letter or a plugin prefix, and the
  // empty name, are all left unhandled and never reach the back end.
  for (const char* name : {"LIST_MIDI_INPUTS", "list_midi_input", "list_midi_inputs ", "connect_midi_input ",
                           "disconnect_midi_inpu", "plugin:midi|list_midi_inputs", ""}) {
    test::Reply reply;
    EXPECT_FALSE(midi_invoke_handler(app, CommandRequest{name, json::object(), "main"}, reply.responder())) << name;
    EXPECT_FALSE(reply.answered) << name;
  }
  EXPECT_TRUE(backend->calls.empty());
}

TEST_F(MidiCommands, ListAnswersTheNamesAsCompactJsonInOrder) {
  // Duplicates, quotes, backslashes, control bytes, DEL and multi-byte UTF-8; the expected text
  // escapes the quote, the backslash and the control bytes but leaves DEL and the UTF-8 bytes as
  // they are.
  backend->listResult.names = {"Keys", "Keys", "quote\" back\\ ctl\x01\t\n del\x7f", "Clavier d\xC3\xA9mo \xF0\x9F\x8E\xB9"};
  const auto reply = call("list_midi_inputs", json::binary({1, 2}));  // arguments are not read
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.json,
            "[\"Keys\",\"Keys\",\"quote\\\" back\\\\ ctl\\u0001\\t\\n del\x7f\",\"Clavier d\xC3\xA9mo \xF0\x9F\x8E\xB9\"]");
  EXPECT_EQ(json::parse(reply.json).get<std::vector<std::string>>(), backend->listResult.names);

  backend->listResult.names.clear();
  EXPECT_EQ(call("list_midi_inputs").json, "[]");

  // The names were cleared above, so the error text alone decides the answer, which comes back as
  // a rejection.
  backend->listResult.error = "driver gone";
  const auto failed = call("list_midi_inputs");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, rejection("driver gone"));
}

TEST_F(MidiCommands, ConnectRejectsArgumentsWithoutAStringPortName) {
  const std::string prefix = "invalid args `portName` for command `connect_midi_input`: ";
  const std::string missing = prefix + "command connect_midi_input missing required key portName";
  // Anything that is not an object with the exact key portName gives the missing-key text, a bytes
  // payload gets its own text, and a portName of the wrong type names that type.
  const std::vector<std::pair<json, std::string>> cases = {
      {json(nullptr), missing},
      {json::array({"Keys"}), missing},
      {json("Keys"), missing},
      {json(5), missing},
      {json(true), missing},
      {json::object(), missing},
      {json{{"portname", "Keys"}}, missing},
      {json::binary({0x4B}),
       prefix + "command connect_midi_input expected a value for key portName but the IPC call used a bytes payload"},
      {json{{"portName", nullptr}}, prefix + "invalid type: null, expected a string"},
      {json{{"portName", false}}, prefix + "invalid type: boolean `false`, expected a string"},
      {json{{"portName", 7}}, prefix + "invalid type: integer `7`, expected a string"},
      {json{{"portName", -3}}, prefix + "invalid type: integer `-3`, expected a string"},
      {json{{"portName", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string"},
      {json{{"portName", json::array()}}, prefix + "invalid type: sequence, expected a string"},
      {json{{"portName", json::object()}}, prefix + "invalid type: map, expected a string"},
  };
  for (const auto& [args, text] : cases) {
    const auto reply = call("connect_midi_input", args);
    EXPECT_FALSE(reply.ok) << args.dump();
    EXPECT_EQ(reply.json, rejection(text)) << args.dump();
  }
  EXPECT_TRUE(backend->calls.empty()) << "the back end was called for a bad argument";
}

TEST_F(MidiCommands, ConnectPassesTheNameUnchangedAndAnswersWithTheBackEndsResult) {
  // The name reaches open_port unchanged, spaces and the empty name included; the extra key is
  // ignored, and success answers JSON null.
  for (const char* name : {"Keys", " Keys ", ""}) {
    const auto reply = call("connect_midi_input", json{{"portName", name}, {"other", 1}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
    EXPECT_EQ(backend->calls.back(), "open:" + std::string(name));
  }
  EXPECT_EQ(backend->openedWith, &app);

  // Any text from open_port, even an empty one, becomes a rejection carrying that text.
  for (const char* text : {"could not start Windows MM MIDI input port", ""}) {
    backend->openResult = text;
    const auto reply = call("connect_midi_input", json{{"portName", "Keys"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, rejection(text));
  }
}

TEST_F(MidiCommands, DisconnectClosesAndAnswersNullEvenWithNothingOpen) {
  for (int i = 0; i < 2; ++i) {
    const auto reply = call("disconnect_midi_input", json(nullptr));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
  }
  // Disconnect calls close_port each time, without checking whether a port is open.
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"close", "close"}));
}

TEST_F(MidiCommands, WithoutTheStateEveryCommandRejects) {
  test::MidiFakeApp bare;
  for (const char* command : {"list_midi_inputs", "connect_midi_input", "disconnect_midi_input"}) {
    const auto reply = callOn(bare, command, json{{"portName", "Keys"}});
    EXPECT_FALSE(reply.ok);
    // A bare app has no MidiState, so each command, even with valid arguments, rejects with text
    // that starts with the state-not-managed message naming that command.
    const auto text = json::parse(reply.json).get<std::string>();
    EXPECT_EQ(text.rfind("state not managed for field `state` on command `" + std::string(command) + "`. ", 0), 0u)
        << text;
  }
  // The argument is checked before the state is looked up.
  const auto reply = callOn(bare, "connect_midi_input", json::object());
  EXPECT_NE(reply.json.find("missing required key portName"), std::string::npos);
}

TEST_F(MidiCommands, TheFirstManagedStateStays) {
  // manageMidiState leaves an existing MidiState in place, so get returns the same pointer; on a
  // fresh app it adds one.
  const auto first = app.state().get<MidiState>();
  manageMidiState(app);
  EXPECT_EQ(app.state().get<MidiState>(), first);

  test::MidiFakeApp fresh;
  manageMidiState(fresh);
  ASSERT_TRUE(fresh.state().get<MidiState>());
  closeMidiInputs(fresh);  // nothing open: nothing to do
}

}  // namespace
}  // namespace nw::midi
