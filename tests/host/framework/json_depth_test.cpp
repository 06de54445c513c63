#include <gtest/gtest.h>

#include <string>

#include "framework/json_depth.h"

TEST(JsonDepth, CountsNestingOutsideStringsWithoutRecursing) {
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_FALSE(nw::jsonDeeperThan(nested(256)));
  EXPECT_TRUE(nw::jsonDeeperThan(nested(257)));
  EXPECT_TRUE(nw::jsonDeeperThan(nested(1'000'000)));
  EXPECT_FALSE(nw::jsonDeeperThan(R"({"a":[{"b":[]}],"c":{}})", 4));
  EXPECT_TRUE(nw::jsonDeeperThan(R"({"a":[{"b":[]}]})", 3));
  // Brackets in strings, escaped quotes included, do not count.
  EXPECT_FALSE(nw::jsonDeeperThan(R"({"v":"[[[[\"[[[[{{{{"})", 1));
  // Closing brackets never take the count below zero.
  EXPECT_TRUE(nw::jsonDeeperThan("]]]][[", 1));
}
