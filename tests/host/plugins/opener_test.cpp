/*
 * Tests the opener plug-in's open_url command with an injected scope check and launcher, so no
 * browser is ever started. The first test uses the real capability scope and a launcher that
 * records each URL it gets; the second accepts every URL and makes the launcher fail. The last
 * test drives recordOpenedUrl, which appends each URL as a line to the file named by
 * NOTEWARDEN_OPENER_LOG.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fake_app.h"
#include "framework/capability.h"
#include "plugins/opener.h"
#include "plugins/plugins.h"

using nlohmann::json;

namespace {

TEST(Opener, OpensOnlyWhatTheScopeAllows) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  std::vector<std::string> launched;
  // The scope check is the capability rule for open_url; the launcher only records the URL and
  // reports success.
  auto plugin = nw::plugins::makeOpenerPlugin(
      [](std::string_view url) { return nw::capability::urlInScope("plugin:opener|open_url", url); },
      [&](const std::string& url, std::string&) {
        launched.push_back(url);
        return true;
      });
  struct Case {
    const char* url;
    bool opens;
  };
  // Only https links to the listed sites open; plain http, other schemes, lookalike hosts and any
  // URL with userinfo are refused.
  const Case cases[] = {
      {"https://studios.example/", true},
      {"https://studios.example/notewarden/privacy", true},
      {"https://www.studios.example/help?x=1#top", true},
      {"https://github.com/notewarden", true},
      {"https://creativecommons.org/licenses/by/3.0/", true},
      {"http://studios.example/", false},
      {"mailto:support@studios.example", false},
      {"tel:+123", false},
      {"file:///etc/passwd", false},
      {"https://example.org/", false},
      {"https://studios.example.evil.test/", false},
      {"https://evilstudios.example/", false},
      {"https://studios.example@evil.test/", false},
      {"https://evil.test\\@studios.example/", false},
      {"https://user:pw@studios.example/", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    launched.clear();
    auto out = nw::test::invoke(*plugin, app, "open_url", {{"url", c.url}});
    EXPECT_EQ(out.ok, c.opens) << c.url << " " << out.json;
    // The launcher must run exactly once for an allowed URL and never for a refused one.
    EXPECT_EQ(launched.size(), c.opens ? 1u : 0u) << c.url;
    if (!c.opens) EXPECT_EQ(out.json, json(std::string("not allowed to open ") + c.url).dump());
  }
}

TEST(Opener, BadArgumentsAndLaunchFailuresAreRejected) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  int launches = 0;
  // Every URL passes the scope, and each launch fails with the text "no browser".
  auto plugin = nw::plugins::makeOpenerPlugin([](std::string_view) { return true; },
                                              [&](const std::string&, std::string& error) {
                                                ++launches;
                                                error = "no browser";
                                                return false;
                                              });
  // The launcher's error text becomes the command's answer.
  EXPECT_EQ(nw::test::invoke(*plugin, app, "open_url", {{"url", "https://studios.example/"}}).json, "\"no browser\"");
  // A missing url, a non-string url and an unexpected extra argument are rejected before
  // launching, so the count stays at one.
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "open_url", json::object()).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "open_url", {{"url", 5}}).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "open_url", {{"url", "https://studios.example/"}, {"with", "firefox"}}).ok);
  EXPECT_EQ(launches, 1);
}

TEST(Opener, TestHookAppendsOneLinePerUrl) {
  nw::test::TempDir tmp;
  const auto log = tmp.path() / "opened.txt";
  // The last argument 1 overwrites any value already set, so the URLs go to this test's file.
  setenv("NOTEWARDEN_OPENER_LOG", log.c_str(), 1);
  std::string error;
  EXPECT_TRUE(nw::plugins::recordOpenedUrl("https://studios.example/a", error));
  EXPECT_TRUE(nw::plugins::recordOpenedUrl("https://github.com/b", error));
  unsetenv("NOTEWARDEN_OPENER_LOG");
  std::ifstream in(log);
  // Reads the whole file, so the check also sees that each URL ends with a newline.
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "https://studios.example/a\nhttps://github.com/b\n");
}

}  // namespace
