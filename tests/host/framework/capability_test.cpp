/*
 * Tests the command permission table: its granted keys, allow and refuse decisions by window and
 * page origin, the refusal and not-found texts, URL scopes for the opener and HTTP commands, and
 * the URL pattern matcher. Each grant carries a scope number, and urlInScope checks a URL for a
 * command by parsing the URL and matching it against that command's scope. isAllowed requires a
 * granted key, the main window and a local page together.
 */
#include "framework/capability.h"

#include <gtest/gtest.h>

#include <map>

namespace cap = nw::capability;

namespace {

// Strictly increasing keys mean byte order with no duplicates. The group is the text between
// "plugin:" (7 characters) and '|', for example "sql" from "plugin:sql|execute"; the group counts
// sum to 118.
TEST(Capability, Grants118KeysInByteOrderAcross17Groups) {
  auto g = cap::grants();
  ASSERT_EQ(g.size(), 118u);
  std::map<std::string, int> groups;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (i > 0) EXPECT_LT(g[i - 1].key, g[i].key) << g[i].key;
    EXPECT_EQ(g[i].window, "main");
    std::string key(g[i].key);
    ASSERT_TRUE(key.starts_with("plugin:"));
    groups[key.substr(7, key.find('|') - 7)]++;
  }
  const std::map<std::string, int> want = {{"app", 8},    {"dialog", 2},    {"event", 4},  {"fs", 2},      {"http", 5},
                                           {"image", 5},  {"log", 1},       {"menu", 22},  {"opener", 1},  {"path", 8},
                                           {"process", 1}, {"resources", 1}, {"sql", 3},    {"tray", 12},   {"updater", 4},
                                           {"webview", 4}, {"window", 35}};
  EXPECT_EQ(groups, want);
}

// Matching is exact: a trailing blank, different case, a missing "plugin:" prefix or a missing
// command part are all refused.
TEST(Capability, AllowsGrantedCommandsOnlyToWindowMainOfALocalPage) {
  EXPECT_TRUE(cap::isAllowed("plugin:sql|execute", "main", true));
  EXPECT_TRUE(cap::isAllowed("plugin:window|start_dragging", "main", true));
  EXPECT_FALSE(cap::isAllowed("plugin:sql|execute", "other", true));
  EXPECT_FALSE(cap::isAllowed("plugin:sql|execute", "main", false));
  for (const char* refused : {"plugin:sql|load", "plugin:fs|remove", "plugin:fs|read_file", "plugin:fs|write_file",
                              "plugin:fs|read_dir", "plugin:process|exit", "plugin:window|set_size",
                              "plugin:window|set_position", "plugin:window|set_decorations", "plugin:window|set_min_size",
                              "plugin:window|set_title", "plugin:dialog|message", "plugin:dialog|confirm",
                              "plugin:sql|execute ", "plugin:SQL|execute", "sql|execute", "plugin:sql", ""})
    EXPECT_FALSE(cap::isAllowed(refused, "main", true)) << refused;
}

TEST(Capability, RefusalTextsNameTheWholeCommand) {
  struct Case {
    const char* command;
    const char* window;
    bool local;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"plugin:sql|execute", "main", true, std::nullopt},
      {"list_midi_inputs", "main", true, std::nullopt},  // the program's own: its handler decides
      {"no_such_command", "main", true, std::nullopt},
      {"plugin:sql|load", "main", true, "Command plugin:sql|load not allowed by ACL"},
      {"plugin:process|exit", "main", true, "Command plugin:process|exit not allowed by ACL"},
      {"plugin:sql|execute", "other", true, "Command plugin:sql|execute not allowed by ACL"},
      {"plugin:sql|execute", "main", false, "Command plugin:sql|execute not allowed by ACL"},
      {"connect_midi_input", "main", false, "Command connect_midi_input not allowed by ACL"},
  };
  // refusal is empty for allowed commands and for the program's own or unknown commands on a local
  // main window. A page that is not local is refused even for the program's own commands, and
  // every text names the whole command.
  for (const auto& c : cases) EXPECT_EQ(cap::refusal(c.command, c.window, c.local), c.text) << c.command;
  EXPECT_EQ(cap::notFound("no_such_command"), "Command no_such_command not found");
  EXPECT_EQ(cap::notFound("plugin:menu|new"), "Command plugin:menu|new not found");
}

TEST(Capability, ScopesOnlyTheOpenerAndTheHttpCommands) {
  for (const auto& g : cap::grants()) {
    std::string key(g.key);
    // Only open_url has scope 1; every HTTP command has its own scope from 2 to 6, and all other
    // grants have 0.
    int want = key == "plugin:opener|open_url" ? 1 : key.starts_with("plugin:http|") ? g.scope : 0;
    EXPECT_EQ(g.scope, want) << key;
    if (key.starts_with("plugin:http|")) {
      EXPECT_GE(g.scope, 2);
      EXPECT_LE(g.scope, 6);
    }
  }
  EXPECT_EQ(cap::grants()[16].key, "plugin:http|fetch");
  // With keys in byte order, position 16 holds the HTTP fetch command.
  EXPECT_EQ(cap::grants()[16].scope, 2);
}

struct UrlCase {
  const char* url;
  bool allowed;
};

TEST(Capability, OpenerScopeMatchesParsedUrlsNotPrefixes) {
  const std::string maker = NW_CFG_makerDomain;
  // The domain comes from build configuration and is used as is. Allowed: any case of the https
  // scheme, an explicit :443 and subdomains at dot boundaries. Refused: other schemes, lookalike
  // hosts, empty labels, a trailing dot, encoded dots, user-info, backslashes, other ports,
  // blanks, a missing host and scheme-relative URLs.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://" + maker + "/", true},
      {"https://" + maker, true},
      {"https://" + maker + "/pricing?plan=pro#top", true},
      {"HTTPS://" + maker + "/Upper", true},
      {"https://" + maker + ":443/x", true},
      {"https://www." + maker + "/x", true},
      {"https://a.b." + maker + "/x", true},
      {"https://github.com/some/repo", true},
      {"https://creativecommons.org/licenses/by/3.0/", true},
      // scheme
      {"http://" + maker + "/", false},
      {"mailto:someone@" + maker, false},
      {"ftp://" + maker + "/", false},
      {"javascript:alert(1)//https://" + maker + "/", false},
      // lookalike hosts
      {"https://evil" + maker + "/", false},
      {"https://" + maker + ".evil.com/", false},
      {"https://" + maker + "evil.com/", false},
      {"https://github.com.evil.com/", false},
      {"https://gist.github.com/x", false},
      {"https://." + maker + "/", false},
      {"https://x.." + maker + "/", false},
      {"https://" + maker + "./", false},
      {"https://" + maker + "%2eevil.com/", false},
      // user-info tricks
      {"https://" + maker + "@evil.com/", false},
      {"https://user:pw@" + maker + "/", false},
      {"https://evil.com\\@" + maker + "/", false},
      {"https://evil.com\\." + maker + "/", false},
      {"https://evil.com#@" + maker + "/", false},
      {"https://evil.com?@" + maker + "/", false},
      // ports, blanks, junk
      {"https://" + maker + ":8443/", false},
      {"https://" + maker + ":/", false},
      {"https://" + maker + ":99999/", false},
      {"https:// " + maker + "/", false},
      {"https://" + maker + "/a b", false},
      {"https://" + maker + "/\n", false},
      {"https:///" + maker + "/", false},
      {"https://", false},
      {"", false},
      {"//" + maker + "/", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(cap::urlInScope("plugin:opener|open_url", url), allowed) << url;
}

TEST(Capability, HttpScopesAdmitOnlyTheAccountServiceHostsOverHttps) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api." NW_CFG_makerDomain "/v1/sync", true},
      {"https://api-staging." NW_CFG_makerDomain "/v1/me", true},
      {"http://api." NW_CFG_makerDomain "/v1/sync", false},
      {"https://" NW_CFG_makerDomain "/v1/sync", false},
      {"https://x.api." NW_CFG_makerDomain "/v1/sync", false},
      {"https://api." NW_CFG_makerDomain ".evil.com/v1", false},
      {"https://github.com/", false},
  };
  // Every HTTP command admits the "api." and "api-staging." hosts over https only, neither the
  // bare domain nor a deeper subdomain.
  for (const char* cmd : {"plugin:http|fetch", "plugin:http|fetch_cancel", "plugin:http|fetch_send",
                          "plugin:http|fetch_read_body", "plugin:http|fetch_cancel_body"})
    for (const auto& [url, allowed] : cases) EXPECT_EQ(cap::urlInScope(cmd, url), allowed) << cmd << " " << url;
}

// A command with scope 0 refuses every URL, including one the opener would accept.
TEST(Capability, CommandsWithoutAScopeAdmitNoUrl) {
  EXPECT_FALSE(cap::urlInScope("plugin:sql|execute", "https://" NW_CFG_makerDomain "/"));
  EXPECT_FALSE(cap::urlInScope("plugin:opener|open_path", "https://" NW_CFG_makerDomain "/"));
}

TEST(Capability, PatternsMatchDotBoundedSubdomainsAndPathRests) {
  // Each input here parses, so the optional from parseUrl is dereferenced directly.
  auto url = [](const char* u) { return *cap::parseUrl(u); };
  EXPECT_TRUE(cap::matchesPattern("https://*.example.org/*", url("https://a.example.org/x")));
  EXPECT_FALSE(cap::matchesPattern("https://*.example.org/*", url("https://example.org/x")));
  EXPECT_FALSE(cap::matchesPattern("https://*.example.org/*", url("https://aexample.org/x")));
  EXPECT_TRUE(cap::matchesPattern("https://example.org/docs/*", url("https://example.org/docs/a")));
  EXPECT_FALSE(cap::matchesPattern("https://example.org/docs/*", url("https://example.org/doc")));
  EXPECT_TRUE(cap::matchesPattern("https://example.org/exact", url("https://example.org/exact?q")));
  EXPECT_FALSE(cap::matchesPattern("https://example.org/exact", url("https://example.org/exact/more")));
}

}  // namespace
