/*
 * Checks that readManifest keeps only version, notes, date and this platform's url and signature
 * from an update manifest, and reports which of its entry states applies. Each result carries
 * either a manifest or an error string. Deep nesting is refused by its depth alone, whichever key
 * holds it.
 */
#include <gtest/gtest.h>

#include <string>

#include "updates/manifest.h"

using nw::updates::Manifest;
using nw::updates::readManifest;

namespace {

// The key looked up inside "platforms"; other platform keys are ignored.
const std::string kPlatform = "linux-x86_64";

// Builds depth opening brackets followed by as many closing ones, so nested(2) gives "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Unknown keys, including a nested "extra", and entries for other platforms are ignored without
// error.
TEST(Manifest, TakesOnlyTheFieldsTheUpdaterActsOn) {
  const auto read = readManifest(
      R"({"version":"0.7.4","notes":"n","pub_date":"d","extra":{"deep":[[1]]},
          "platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s","size":5},"other":{}}})",
      kPlatform);
  ASSERT_TRUE(read.manifest) << read.error;
  const Manifest& m = *read.manifest;
  EXPECT_EQ(m.version, "0.7.4");
  EXPECT_EQ(m.notes, "n");
  EXPECT_EQ(m.date, "d");
  EXPECT_EQ(m.entry, Manifest::Entry::Found);
  EXPECT_EQ(m.url, "https://u/p");
  EXPECT_EQ(m.signature, "s");
}

// Covers three deep inputs: 100,000 levels under an unread key, 257 levels as our own platform
// entry, and a bare million-level array. All get the same error, while 200 levels under the unread
// key still parse.
TEST(Manifest, DeepNestingIsRefusedBeforeParsingWhereverItSits) {
  // 100,000 levels under a key the updater never reads once overflowed the stack.
  for (const std::string& text : {R"({"version":"0.9.0","junk":)" + nested(100'000) + "}",
                                  R"({"version":"0.9.0","platforms":{"linux-x86_64":)" + nested(257) + "}}",
                                  nested(1'000'000)}) {
    const auto read = readManifest(text, kPlatform);
    EXPECT_FALSE(read.manifest);
    EXPECT_EQ(read.error, "it is nested too deeply");
  }
  // Within the limit it is only unused input.
  EXPECT_TRUE(readManifest(R"({"version":"0.9.0","junk":)" + nested(200) + "}", kPlatform).manifest);
}

TEST(Manifest, WhatIsMissingOrMalformed) {
  // An empty error means the text was read, and only then is entry compared.
  struct Case {
    const char* text;
    const char* error;             // empty: read
    Manifest::Entry entry = Manifest::Entry::NoPlatforms;
  };
  // A missing or non-object "platforms" gives NoPlatforms. An object without our key gives
  // Missing. Our entry lacking a signature, or not being an object, gives Incomplete.
  const Case cases[] = {
      {"not json", "it is not a JSON object"},
      {"[1]", "it is not a JSON object"},
      {R"({"version":7})", "it names no version"},
      {R"({"version":"1.0.0"})", "", Manifest::Entry::NoPlatforms},
      {R"({"version":"1.0.0","platforms":[]})", "", Manifest::Entry::NoPlatforms},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{}}})", "", Manifest::Entry::Missing},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"x"}}})", "", Manifest::Entry::Incomplete},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":"x"}})", "", Manifest::Entry::Incomplete},
  };
  for (const auto& c : cases) {
    const auto read = readManifest(c.text, kPlatform);
    EXPECT_EQ(read.error, c.error) << c.text;
    if (read.manifest) EXPECT_EQ(read.manifest->entry, c.entry) << c.text;
  }
}

}  // namespace
