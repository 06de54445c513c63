/*
 * Tests the HTTP plug-in: which hosts "fetch" accepts, which arguments and headers it refuses, and
 * two time limits on sending. A request is first set up by "fetch", which answers a request id,
 * and only goes out when "fetch_send" is called with that id, so the refusal tests never reach the
 * network. Sending needs a QCoreApplication and a running event loop, which qtApp and fetchAndSend
 * provide. SilentServer is a loopback socket whose answer can be delayed or withheld, so that
 * connecting and answering can be timed separately.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_app.h"
#include "plugins/http.h"
#include "plugins/plugins.h"

using nlohmann::json;

namespace {

// Wraps the request under "clientConfig". update replaces whole top-level keys, so a "headers"
// entry in `extra` replaces the list rather than adding to it.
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
  // Only https on the default port to the exact service hosts passes, with the host name
  // case-insensitive; subdomains, suffixes, userinfo tricks, IP addresses, other schemes and the
  // empty URL do not.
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
    // An allowed URL answers ok with a request id, and nothing is sent because fetch_send is never
    // called.
    auto out = nw::test::invoke(*plugin, app, "fetch", config(c.url));
    EXPECT_EQ(out.ok, c.allowed) << c.url << " " << out.json;
    // The refusal quotes the URL exactly as it was given.
    if (!c.allowed) EXPECT_EQ(out.json, json(std::string("not allowed to fetch ") + c.url).dump());
  }
}

TEST(Http, BadRequestsAreRefusedBeforeSending) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  // The host check here accepts every URL, so each refusal below comes from the argument checks
  // alone.
  auto plugin = nw::plugins::makeHttpPlugin([](std::string_view) { return true; });
  const std::string url = "https://api.studios.example/v1/sync";
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", json::object()).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"method", "CONNECT"}})).ok);
  // A CR LF inside a header name, and on the next line inside a value, must be refused.
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"headers", json::array({json::array({"X-A\r\nB", "1"})})}})).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"headers", json::array({json::array({"X-A", "1\r\nEvil: 2"})})}})).ok);
  // A body that is not a string is refused.
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch", config(url, {{"data", 5}})).ok);
  // An id that was never handed out is unknown to both send and read.
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch_send", {{"rid", 999}}).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "fetch_read_body", {{"rid", 999}}).ok);

  // A request set up and cancelled before sending is gone.
  auto rid = nw::test::invoke(*plugin, app, "fetch", config(url, {{"method", "put"}, {"data", "{}"}}));
  ASSERT_TRUE(rid.ok) << rid.json;
  // The id comes back as JSON text and is parsed so it is passed as the same value.
  EXPECT_TRUE(nw::test::invoke(*plugin, app, "fetch_cancel", {{"rid", json::parse(rid.json)}}).ok);
  auto sent = nw::test::invoke(*plugin, app, "fetch_send", {{"rid", json::parse(rid.json)}});
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.json, json("unknown request").dump());
}

TEST(Http, HeadersABrowserForbidsAreRefused) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  auto plugin = nw::plugins::makeHttpPlugin();
  const std::string url = "https://api.studios.example/v1/logout";
  struct Case {
    const char* name;
    const char* value;
    bool allowed;
  };
  // Origin is accepted only for the exact production host: the staging host is refused here even
  // though fetch may reach it.
  const Case cases[] = {
      {"Host", "evil.example", false},
      {"host", "api.studios.example", false},
      {"Content-Length", "0", false},
      {"Transfer-Encoding", "chunked", false},
      {"Cookie", "a=b", false},
      {"Connection", "close", false},
      {"Referer", "https://x/", false},
      {"Proxy-Authorization", "Basic x", false},
      {"Sec-Fetch-Site", "none", false},
      {"X-HTTP-Method-Override", "DELETE", false},
      {"Origin", "https://evil.example", false},
      {"Origin", "https://api-staging.studios.example", false},
      // What the account client sends.
      {"Origin", "https://api.studios.example", true},
      {"Accept", "application/json", true},
      {"Content-Type", "application/json", true},
      {"Authorization", "Bearer t", true},
  };
  // Each case sends a list that holds only its own header.
  for (const auto& c : cases) {
    json headers = json::array();
    headers.push_back(json::array({c.name, c.value}));
    json extra = json::object();
    extra["headers"] = headers;
    auto out = nw::test::invoke(*plugin, app, "fetch", config(url, extra));
    EXPECT_EQ(out.ok, c.allowed) << c.name << ": " << c.value << " " << out.json;
    if (!c.allowed) EXPECT_EQ(out.json, json(std::string("forbidden header ") + c.name).dump());
  }
}

// A loopback server that accepts one connection at a time and, after `answerAfterMs`, answers
// any request with 200 "ok"; with a negative delay it never says anything.
class SilentServer {
 public:
  // The zeroed address leaves the port at 0, so bind gets a free port from the kernel and
  // getsockname reads it back.
  explicit SilentServer(int answerAfterMs) : delayMs_(answerAfterMs) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread accepts a single connection and reads once, up to 4096 bytes, without waiting for
    // a complete request before it starts the delay.
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)!::read(c, buf, sizeof buf);
      // Waits in 10 ms steps so that stop_ is seen quickly; with a negative delay only stop_ ends
      // the wait. For 900 ms it takes 90 steps.
      for (int waited = 0; !stop_ && (delayMs_ < 0 || waited < delayMs_); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // sizeof minus 1 leaves out the terminating NUL of the literal.
      static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      if (!stop_) (void)!::write(c, kAnswer, sizeof kAnswer - 1);
      ::close(c);
    });
  }
  // stop_ is set first so the thread sends nothing once woken; shutting down the listening socket
  // ends a wait still blocked in accept, and then the thread can be joined.
  ~SilentServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  int delayMs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Creates at most one QCoreApplication for the process and reuses one that already exists; argc
// and argv are static because Qt keeps referring to them for the application's life.
QCoreApplication& qtApp() {
  static int argc = 1;
  static char name[] = "http_test";
  static char* argv[] = {name, nullptr};
  static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  return *QCoreApplication::instance();
}

// Sets up and sends one request, running the event loop until it is answered (or `waitMs` passed).
nw::test::Answer fetchAndSend(nw::Plugin& plugin, nw::test::FakeApp& app, const std::string& url, int connectMs,
                              int waitMs = 20'000) {
  qtApp();
  json extra = json::object();
  extra["connectTimeout"] = connectMs;
  auto rid = nw::test::invoke(plugin, app, "fetch", config(url, extra));
  if (!rid.ok) return rid;
  nw::test::Call call;
  plugin.handle(app, {"fetch_send", {{"rid", json::parse(rid.json)}}, "main"}, call.responder());
  // Pumps the event loop in slices of up to 20 ms until the answer arrives or the deadline passes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!call.ready() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // An unanswered send becomes a failure, so a hung request shows up as a failed expectation
  // instead of a stuck test.
  return call.ready() ? call.get() : nw::test::Answer{false, "\"no answer\""};
}

TEST(Http, TheConnectionTimeOutCoversConnectingOnly) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  auto plugin = nw::plugins::makeHttpPlugin([](std::string_view) { return true; });
  {
    // Connected at once, answered after three times the connection time-out: not cut.
    SilentServer slow(900);
    // A 300 ms connect limit against an answer delayed 900 ms: the connection is made at once, so
    // the slow answer must still arrive.
    auto out = fetchAndSend(*plugin, app, "http://127.0.0.1:" + std::to_string(slow.port()) + "/v1/me", 300);
    ASSERT_TRUE(out.ok) << out.json;
    EXPECT_EQ(json::parse(out.json).at("status"), 200);
  }
  {
    // A server that takes the connection but never completes the TLS handshake.
    SilentServer mute(-1);
    const auto t0 = std::chrono::steady_clock::now();
    // An https request to this plain socket connects over TCP but never gets a handshake reply,
    // and the connect limit must count that waiting.
    auto out = fetchAndSend(*plugin, app, "https://127.0.0.1:" + std::to_string(mute.port()) + "/v1/me", 300);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.json, json("connection timed out after 300ms").dump());
    // The lower bound shows that the time-out was waited for; the upper bound shows that it fired
    // well before the 20 s wait in fetchAndSend.
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

// Connected at once and never answered: the plug-in ends the request at its own limit, with
// its own message, whether or not the page keeps a timer of its own.
TEST(Http, AServiceThatStaysSilentIsCutAtTheRequestLimit) {
  nw::test::TempDir tmp;
  nw::test::FakeApp app(tmp.path());
  auto plugin = nw::plugins::makeHttpPlugin([](std::string_view) { return true; });
  SilentServer silent(-1);
  const auto t0 = std::chrono::steady_clock::now();
  // The wait runs 5 s past the request limit, so a failure can only come from the plug-in's own
  // limit and not from the no-answer path.
  auto out = fetchAndSend(*plugin, app, "http://127.0.0.1:" + std::to_string(silent.port()) + "/v1/me",
                          nw::plugins::kHttpDefaultConnectTimeoutMs, nw::plugins::kHttpRequestLimitMs + 5'000);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.json, json("request timed out after 30s").dump());
  // The expected message and these bounds put the limit at about 30 s, counted from the send.
  EXPECT_GE(took, std::chrono::milliseconds(29'900));
  EXPECT_LT(took, std::chrono::seconds(32));
}

}  // namespace
