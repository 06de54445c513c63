/*
 * Checks that parseVersion reads semantic versions and that isNewer orders an offered version
 * against the current one, refusing malformed text.
 */
#include <gtest/gtest.h>

#include "updates/version.h"

using nw::updates::isNewer;
using nw::updates::parseVersion;

TEST(Version, OrderOfOfferedAgainstCurrent) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  };
  // Numbers compare numerically (0.10.0 beats 0.9.9), and a leading "v" is accepted. A prerelease
  // ranks below its release, numeric prerelease parts compare as numbers (rc.10 beats rc.9), and
  // build metadata is ignored.
  const Case cases[] = {
      {"0.7.4", "0.7.3", true},   {"0.7.3", "0.7.3", false},       {"0.7.2", "0.7.3", false},
      {"v0.8.0", "0.7.3", true},  {"0.10.0", "0.9.9", true},       {"1.0.0", "0.99.99", true},
      {"0.7.4-beta.1", "0.7.3", true}, {"0.7.3-rc.1", "0.7.3", false}, {"0.7.3", "0.7.3-rc.1", true},
      {"0.7.3-rc.10", "0.7.3-rc.9", true}, {"0.7.3+build.5", "0.7.3", false},
  };
  for (const auto& c : cases) {
    auto a = parseVersion(c.offered), b = parseVersion(c.current);
    ASSERT_TRUE(a && b) << c.offered << " " << c.current;
    EXPECT_EQ(isNewer(*a, *b), c.newer) << c.offered << " vs " << c.current;
  }
}

TEST(Version, MalformedIsRefused) {
  // These cover missing or extra parts, non-digits, a leading zero, empty prerelease parts, an
  // oversized number and a sign.
  for (const char* bad : {"", "0.7", "0.7.3.1", "a.b.c", "01.2.3", "0.7.3-", "0.7.3-rc..1", "99999999999.0.0", "-1.0.0"})
    EXPECT_FALSE(parseVersion(bad)) << bad;
}
