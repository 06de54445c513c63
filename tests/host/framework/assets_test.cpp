/*
 * Tests the embedded asset table and the serving helpers against the fixture build folder at
 * NW_FIXTURE_DIST. They cover exact-key lookup, script hashing, the rules that map request paths
 * to assets and content types, CSP meta injection, percent decoding and a corrupt entry. Each test
 * builds an EmbeddedAssets over the table nw_test_assets, and readFixture supplies the expected
 * bytes for a key without its leading slash.
 */
#include "framework/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Defined in another translation unit; it holds the fixture files.
extern const nw::AssetTable nw_test_assets;

namespace {

// A file that cannot be opened yields an empty string.
std::string readFixture(const std::string& rel) {
  std::ifstream in(std::filesystem::path(NW_FIXTURE_DIST) / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Directives in order; the CSP text built from them keeps this order, as the head-injection test
// checks.
const nw::CspPolicy kPolicy = {
    {"default-src", {"'self'"}},
    {"script-src", {"'self'"}},
    {"style-src", {"'self'", "'unsafe-inline'"}},
    {"object-src", {"'none'"}},
};

class Assets : public ::testing::Test {
 protected:
  nw::EmbeddedAssets assets{nw_test_assets};
};

// There are nine assets, and every listed key starts with "/". find is exact and case-sensitive,
// adds a missing leading slash, and neither guesses extensions nor treats "/" or "" as a key; the
// fallback to index.html belongs to serveAsset.
TEST_F(Assets, FindsEveryFileByExactKeyAndNothingElse) {
  EXPECT_EQ(assets.size(), 9u);
  for (auto& [key, bytes] : assets.list()) {
    EXPECT_EQ(assets.find(key), bytes);
    EXPECT_EQ(bytes, readFixture(key.substr(1))) << key;
  }
  EXPECT_EQ(assets.find("index.html"), readFixture("index.html"));  // "/" is added
  EXPECT_FALSE(assets.find("/INDEX.HTML"));
  EXPECT_FALSE(assets.find("/index.htm"));
  EXPECT_FALSE(assets.find("/"));
  EXPECT_FALSE(assets.find(""));
}

// 53 characters are "'sha256-" (8), plus 44 base64 characters for a 32-byte digest ending in "=",
// plus the closing quote; index.html has two scripts.
TEST_F(Assets, HashesEveryScriptOnce) {
  auto hashes = assets.scriptHashesFor("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  for (const auto& h : hashes) {
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='")) << h;
  }
}

struct ServeCase {
  const char* path;
  const char* key;
  const char* type;
};

// The cases show the rules. Empty, "/", unknown paths, near-miss hashed names and undecodable
// escapes fall back to /index.html; a folder path maps to its own index.html when that exists.
// Query and fragment are stripped, and %20 is decoded before lookup.
TEST_F(Assets, ServesPathsByTheLookupRules) {
  const ServeCase cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/train", "/index.html", "text/html"},
      {"/train/", "/index.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript"},
      {"/assets/index-AbCd1234.js?v=2#x", "/assets/index-AbCd1234.js", "text/javascript"},
      {"/assets/index-AbCd1235.js", "/index.html", "text/html"},
      {"/assets/index-Ij9.css", "/assets/index-Ij9.css", "text/css"},
      {"/assets/font-latin-400-normal-Zz.woff2", "/assets/font-latin-400-normal-Zz.woff2", "application/font-woff"},
      {"/scores/two%20words.musicxml", "/scores/two words.musicxml", "text/xml"},
      {"/scores/piece.mxl", "/scores/piece.mxl", "application/zip"},
      {"/audio/C4.mp3", "/audio/C4.mp3", "audio/mpeg"},
      {"/%ff%fe", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto r = nw::serveAsset(assets, c.path, kPolicy);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
    EXPECT_EQ(r->contentType, c.type) << c.path;
  }
}

// Non-HTML assets come back unchanged and carry an empty csp; only the HTML page gets a policy.
TEST_F(Assets, ServesBinaryFilesByteForByte) {
  for (const char* rel : {"scores/piece.mxl", "audio/C4.mp3", "assets/font-latin-400-normal-Zz.woff2"}) {
    auto r = nw::serveAsset(assets, std::string("/") + rel, kPolicy);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, readFixture(rel)) << rel;
    EXPECT_EQ(r->csp, "");
  }
}

TEST_F(Assets, PutsThePolicyWithTheScriptHashesFirstInTheHead) {
  auto r = nw::serveAsset(assets, "/", kPolicy);
  ASSERT_TRUE(r);
  auto hashes = assets.scriptHashesFor("/index.html");
  std::string want = "default-src 'self'; script-src 'self' " + hashes[0] + " " + hashes[1] +
                     "; style-src 'self' 'unsafe-inline'; object-src 'none'";
  EXPECT_EQ(r->csp, want);
  auto head = r->body.find("<head>");
  ASSERT_NE(head, std::string::npos);
  // head + 6 skips "<head>"; 52 is the length of the text up to and including content=", and 2
  // covers the closing "\">".
  EXPECT_EQ(r->body.substr(head + 6, 52 + want.size() + 2), "<meta http-equiv=\"Content-Security-Policy\" content=\"" + want + "\">");
  // The rest of the page is unchanged.
  std::string page = readFixture("index.html");
  std::string stripped = r->body;
  // Removing up to the first '>' strips exactly the inserted meta, because the policy text
  // contains no '>'.
  stripped.erase(head + 6, r->body.find('>', head + 6) - (head + 6) + 1);
  EXPECT_EQ(stripped, page);
}

// The head tag is matched regardless of case and may have attributes; "<header>" is not a head
// tag, so the meta goes at the very start.
TEST(AssetHelpers, InjectsMetaIntoHeadWithAttributesOrAtTheStart) {
  EXPECT_EQ(nw::injectCspMeta("<HEAD lang=\"en\"><title>", "a 'b'"),
            "<HEAD lang=\"en\"><meta http-equiv=\"Content-Security-Policy\" content=\"a 'b'\"><title>");
  EXPECT_EQ(nw::injectCspMeta("<header></header>", "x"),
            "<meta http-equiv=\"Content-Security-Policy\" content=\"x\"><header></header>");
}

TEST(AssetHelpers, PercentDecodingIsLossyForBadUtf8) {
  EXPECT_EQ(nw::percentDecodeLossy("/a%20b"), "/a b");
  EXPECT_EQ(nw::percentDecodeLossy("/%C3%A9"), "/\xC3\xA9");
  // An invalid byte becomes U+FFFD (EF BF BD), while a malformed escape such as "%zz" or a
  // trailing "%4" stays literal.
  EXPECT_EQ(nw::percentDecodeLossy("/%ff"), "/\xEF\xBF\xBD");
  EXPECT_EQ(nw::percentDecodeLossy("/%zz%4"), "/%zz%4");
}

TEST(AssetHelpers, MapsExtensionsWhenSniffingFindsNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.js", "text/javascript"},    {"/a.mjs", "text/javascript"}, {"/a.css", "text/css"},
      {"/a.json", "application/json"}, {"/a.txt", "text/plain"},      {"/a.svg", "image/svg+xml"},
      {"/a.ico", "image/vnd.microsoft.icon"}, {"/a.csv", "text/csv"}, {"/a.bin", "application/octet-stream"},
      {"/a.unknown", "text/html"},     {"/LICENSE", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
  };
  // "plain words" gives sniffing nothing to find, so the extension decides. An unknown extension
  // maps to text/html, while no extension, or a dot only in a folder name, maps to
  // application/octet-stream.
  for (auto [key, type] : cases) EXPECT_EQ(nw::contentTypeFor(key, "plain words"), type) << key;
  // An SVG is never sniffed, even with an XML declaration.
  EXPECT_EQ(nw::contentTypeFor("/a.svg", "<?xml version=\"1.0\"?><svg/>"), "image/svg+xml");
  // A .musicxml file with an XML declaration is sniffed as text/xml.
  EXPECT_EQ(nw::contentTypeFor("/a.musicxml", "<?xml version=\"1.0\"?>"), "text/xml");
}

TEST(AssetHelpers, ACorruptValueCountsAsMissing) {
  static const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x42, 0x13};
  static const nw::AssetEntry entry = {"/index.html", 11, 0, sizeof garbage, 100};
  static const std::uint32_t disps[] = {0, 0};
  static const nw::AssetTable table = {1, &entry, 1, disps, 1, garbage, nullptr, 0, nullptr, 0};
  nw::EmbeddedAssets broken(table);
  // The entry's stored bytes cannot be turned back into content, so find reports nothing and
  // serveAsset gives no response even for "/".
  EXPECT_FALSE(broken.find("/index.html"));
  EXPECT_FALSE(nw::serveAsset(broken, "/", {}));
}

}  // namespace
