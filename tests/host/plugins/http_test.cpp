#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fake_app.h"
#include "plugins/http.h"
#include "plugins/plugins.h"

using nlohmann::json;

namespace {

json config(const std::string& url, json extra = json::object()) {
  json c = {{"method", "GET"}, {"url", url}, {"headers", json::array()}, {"connectTimeout", 15000}};
  c.update(extra);
  return {{"clientConfig", c}};
}

// Refused at fetch: no request exists, so nothing can be sent.
TEST(Http, OnlyTheServiceHostsAreReachable) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  auto plugin = nw::plugins::makeHttpPlugin();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.studios.example/v1/sync", true},
      {"https://api-staging.studios.example/v1/device/start", true},
      {"https://API.studios.example/v1/me?x=1", true},
      {"http://api.studios.example/v1/sync", false},
      {"https://api.studios.example:8443/v1/sync", false},
      {"https://studios.example/v1/sync", false},
      {"https://evil.api.studios.example/v1/sync", false},
      {"https://api.studios.example.evil.test/v1/sync", false},
      {"https://api.studios.example@evil.test/v1/sync", false},
      {"https://127.0.0.1/v1/sync", false},
      {"https://example.org/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto out = nw::test::invoke(*plugin, app, "fetch", config(c.url));
    EXPECT_EQ(out.ok, c.allowed) << c.url << " " << out.json;
    if (!c.allowed) EXPECT_EQ(out.json, json(std::string("not allowed to fetch ") + c.url).dump());
  }
}

TEST(Http, BadRequestsAreRefusedBeforeSending) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  auto plugin = nw::plugins::makeHttpPlugin([](std::string_view) { return true; });
  const std::string url = "https://api.studios.example/v1/sync";
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", json::object()).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"method", "CONNECT"}})).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"headers", json::array({json::array({"X-A\r\nB", "1"})})}})).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"headers", json::array({json::array({"X-A", "1\r\nEvil: 2"})})}})).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"data", 5}})).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch_send", {{"rid", 999}}).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch_read_body", {{"rid", 999}}).ok);

  // A request set up and cancelled before sending is gone.
  auto rid = nw::test::invoke(*plugin, app, "fetch", config(url, {{"method", "put"}, {"data", "{}"}}));
  ASSERT_TRUE(rid.ok) << rid.json;
  EXPECT_TRUE(nw::test::invoke(*plugin, app, "fetch_cancel", {{"rid", json::parse(rid.json)}}).ok);
  auto sent = nw::test::invoke(*plugin, app, "fetch_send", {{"rid", json::parse(rid.json)}});
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.json, json("unknown request").dump());
}

}  // namespace
