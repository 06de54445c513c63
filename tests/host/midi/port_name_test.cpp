/*
 * Checks portNameFromCaps on a zero-filled WCHAR field of MAXPNAMELEN units. It reads up to the
 * first NUL or the end of the field, converts UTF-16 to UTF-8, and replaces each unpaired
 * surrogate with U+FFFD, encoded as EF BF BD.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_input.h"

namespace nw::midi {
namespace {

TEST(PortName, TakesUnitsUpToTheFirstNulAndReplacesUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", u"USB Keys", "USB Keys"},
      {"empty", u"", ""},
      {"stops at the first NUL", std::u16string(u"Keys\0Junk", 9), "Keys"},
      {"non-ASCII", u"Clavier d\u00e9mo", "Clavier d\xC3\xA9mo"},
      {"surrogate pair", u"\U0001F3B9 Keys", "\xF0\x9F\x8E\xB9 Keys"},
      {"lone high surrogate", std::u16string(u"A") + char16_t(0xD83C) + u"B", "A\xEF\xBF\xBD" "B"},
      {"lone low surrogate", std::u16string(u"A") + char16_t(0xDFB9), "A\xEF\xBF\xBD"},
      {"high surrogate cut at the end", std::u16string(30, u'x') + char16_t(0xD83C), std::string(30, 'x') + "\xEF\xBF\xBD"},
      {"31 units all kept", std::u16string(31, u'k'), std::string(31, 'k')},
      {"32 units without NUL", std::u16string(32, u'k'), std::string(32, 'k')},
  };
  for (const auto& c : cases) {
    // Zero-filling means a shorter name ends at a NUL, while the 32-unit case fills the field and
    // leaves no NUL.
    platform::WCHAR field[platform::MAXPNAMELEN] = {};
    std::copy(c.units.begin(), c.units.end(), field);
    EXPECT_EQ(portNameFromCaps(field), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace nw::midi
