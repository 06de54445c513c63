/*
 * Exercises the Z85 encoder and decoder: a known vector both ways, a round trip of a 16-byte key,
 * and the inputs each side refuses.
 */
#include "framework/z85.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

TEST(Z85, EncodesTheReferenceVectorAndBack) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(nw::z85::encode(bytes), "HelloWorld");
  EXPECT_EQ(nw::z85::decode("HelloWorld"), bytes);
}

TEST(Z85, SixteenBytesBecomeTwentyCharactersThatRoundTrip) {
  std::vector<std::uint8_t> key(16);
  // i * 17 + 255 wraps in the cast, so 0 gives 255 and 1 gives 16; four 4-byte groups become four
  // 5-character groups, hence 20 characters.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i * 17 + 255);
  auto text = nw::z85::encode(key);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(nw::z85::decode(*text), key);
}

TEST(Z85, RefusesBadInput) {
  EXPECT_FALSE(nw::z85::encode(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(nw::z85::decode("Hello"s.substr(0, 4)));
  EXPECT_FALSE(nw::z85::decode("Hell\"World"));  // not in the alphabet
  EXPECT_FALSE(nw::z85::decode("%%%%%"));        // above 2^32
}

}  // namespace
