/*
 * Feeds byte chunks to MidiStreamParser and checks the tokens its callbacks produce against each
 * case's expected list. Each case gets a fresh parser, and its chunks go in one feed call at a
 * time. This means any message, running status or system-exclusive block cut across chunks must
 * survive between calls. The Recorder is passed as the parser's sink. It turns shortMessage,
 * sysexBytes and sysexEnd calls into strings, so a whole case compares as one vector.
 */
#include "platform/midi_stream_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nw::platform {
namespace {

// Records what the parser gives as readable tokens: "S:903c64" for a short
// message, "X:f07e7f" for system-exclusive bytes, "E" for the end of one.
struct Recorder {
  std::vector<std::string> out;
  static std::string hex(const std::uint8_t* b, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      s.push_back(digits[b[i] >> 4]);
      s.push_back(digits[b[i] & 15]);
    }
    return s;
  }
  void shortMessage(std::uint32_t packed, int length) {
    // The status byte is in the low byte of the packed value, so 0x643C90 with length 3 unpacks to
    // 90 3c 64 and records "S:903c64". A length of 1 keeps only the status, as in "S:f8".
    const std::uint8_t b[3] = {std::uint8_t(packed), std::uint8_t(packed >> 8), std::uint8_t(packed >> 16)};
    out.push_back("S:" + hex(b, std::size_t(length)));
  }
  void sysexBytes(const std::uint8_t* b, std::size_t n) { out.push_back("X:" + hex(b, n)); }
  void sysexEnd() { out.push_back("E"); }
};

struct Case {
  const char* name;
  // Each inner vector is one feed call. In "message split over reads", three one-byte feeds must
  // still yield a single message.
  std::vector<std::vector<std::uint8_t>> chunks;  // separate reads
  std::vector<std::string> expected;
};

TEST(MidiStreamParser, TurnsByteStreamsIntoMessages) {
  const std::vector<Case> cases = {
      {"note on", {{0x90, 0x3C, 0x64}}, {"S:903c64"}},
      {"running status expanded", {{0x90, 0x3C, 0x64, 0x3E, 0x00}}, {"S:903c64", "S:903e00"}},
      {"message split over reads", {{0x90}, {0x3C}, {0x64}}, {"S:903c64"}},
      {"two-byte messages", {{0xC0, 0x05, 0xD2, 0x40}}, {"S:c005", "S:d240"}},
      {"cut-short note dropped by next status", {{0x90, 0x3C, 0x80, 0x3C, 0x40}}, {"S:803c40"}},
      {"data without status dropped", {{0x3C, 0x64, 0x90, 0x3C, 0x64}}, {"S:903c64"}},
      {"real-time inside a message", {{0x90, 0x3C, 0xF8, 0x64}}, {"S:f8", "S:903c64"}},
      {"one-byte system messages", {{0xFE, 0xF6}}, {"S:fe", "S:f6"}},
      {"system common ends running status", {{0xF3, 0x01, 0x02}}, {"S:f301"}},
      {"song position", {{0xF2, 0x01, 0x02}}, {"S:f20102"}},
      {"sysex", {{0xF0, 0x7E, 0x7F, 0xF7}}, {"X:f07e7ff7", "E"}},
      {"sysex over reads", {{0xF0, 0x01}, {0x02, 0xF7}}, {"X:f001", "X:02f7", "E"}},
      {"real-time inside sysex", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}}, {"X:f001", "S:f8", "X:02f7", "E"}},
      {"status ends unterminated sysex", {{0xF0, 0x01, 0x90, 0x3C, 0x64}}, {"X:f001", "E", "S:903c64"}},
      {"sysex ends running status", {{0x90, 0x3C, 0x64, 0xF0, 0xF7, 0x3C, 0x64}}, {"S:903c64", "X:f0f7", "E"}},
  };
  for (const auto& c : cases) {
    // A new parser per case keeps running status or an open system-exclusive block from one case
    // out of the next.
    MidiStreamParser parser;
    Recorder r;
    for (const auto& chunk : c.chunks) parser.feed(chunk.data(), chunk.size(), r);
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace nw::platform
