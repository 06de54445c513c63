// The "http" plug-in over QNetworkAccessManager. A request is set up by fetch (checked against
// the scope before anything goes out), sent by fetch_send, which answers with the status and
// headers once the whole response is in, and its body is taken once by fetch_read_body.
// Redirects are never followed: a 3xx comes back to the page as the response.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <map>

#include "framework/capability.h"
#include "plugins/http.h"
#include "plugins/plugins.h"

namespace nw::plugins {
namespace {

using nlohmann::json;

// Counts every pending_ entry, so a request set up by fetch but never sent holds one of the 32
// places until it is cancelled or sent and finished.
constexpr std::size_t kMaxRequests = 32;  // set up or in flight at once
// When a 17th unread body arrives the oldest is dropped, and a later fetch_read_body for it is
// rejected as unknown.
constexpr std::size_t kMaxBodies = 16;    // unread bodies kept for the page
constexpr int kMaxConnectTimeoutMs = 120'000;

// One request, from fetch until its reply finishes or it is cancelled unsent. cancel, the size
// watch and the timers set the flags and timedOut, and the finished handler reads them to choose
// the answer.
struct Pending {
  QNetworkRequest request;
  QByteArray method;
  QByteArray body;
  QPointer<QNetworkReply> reply;
  int connectMs = kHttpDefaultConnectTimeoutMs;
  bool cancelled = false;
  bool tooLarge = false;
  std::string timedOut;  // which limit ended the request, when one did
};

// "15s", or "250ms" for a limit that is not whole seconds.
std::string limitText(int ms) { return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms"; }

// Bytes go through unsigned char because std::tolower is undefined for negative values other than
// EOF.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// Header names a browser never lets a page set: they would let it speak for the connection,
// the host or the user agent (Host, Content-Length, Cookie, ...). Origin is set by the page
// for its own service, so it passes when it names the origin the request goes to.
bool forbiddenHeader(std::string_view name, std::string_view value, const QUrl& target) {
  static constexpr std::string_view kNames[] = {
      "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
      "connection", "content-length", "cookie", "cookie2", "date", "dnt", "expect", "host", "keep-alive",
      "referer", "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via", "x-http-method",
      "x-http-method-override", "x-method-override"};
  for (auto n : kNames)
    if (equalsIgnoringCase(name, n)) return true;
  if (startsWithIgnoringCase(name, "proxy-") || startsWithIgnoringCase(name, "sec-")) return true;
  // The value is compared with the target reduced to scheme, host and port (path, query, fragment
  // and user info removed). fetch passes the URL the page asked for, not a rewritten one.
  if (equalsIgnoringCase(name, "origin"))
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())) !=
           target.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
               .toString(QUrl::FullyEncoded);
  return false;
}

bool validMethod(const std::string& m) {
  return m == "GET" || m == "POST" || m == "PUT" || m == "DELETE" || m == "PATCH" || m == "HEAD";
}

// A header name must be visible ASCII without a colon, and a value may not hold CR, LF or NUL, so
// no value can start a second header line.
bool validHeader(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// The text as a JSON string, with invalid UTF-8 replaced rather than refused.
std::string jsonText(const QByteArray& bytes) {
  // The replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
  return json(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())))
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

// Only an integer rid counts. A string such as "3" or a fraction gives nothing, and the commands
// treat that like an id they do not hold.
std::optional<std::int64_t> ridOf(const json& args) {
  if (!args.is_object() || !args.contains("rid") || !args.at("rid").is_number_integer()) return std::nullopt;
  return args.at("rid").get<std::int64_t>();
}

class HttpPlugin final : public Plugin {
 public:
  explicit HttpPlugin(HttpScopeCheck inScope) : inScope_(std::move(inScope)) {}
  ~HttpPlugin() override { shutdown(); }
  std::string name() const override { return "http"; }

  // Each fetch_* command reports itself handled once dispatched, because it answers the page
  // itself with a result or a rejection.
  bool handle(AppHandle&, const CommandRequest& req, Responder respond) override {
    const auto& c = req.command;
    if (c == "fetch") return fetch(req.args, respond), true;
    if (c == "fetch_send") return send(req.args, respond), true;
    if (c == "fetch_read_body") return readBody(req.args, respond), true;
    if (c == "fetch_cancel") return cancel(req.args, respond), true;
    if (c == "fetch_cancel_body") return cancelBody(req.args, respond), true;
    return false;
  }

  void shutdown() override {
    // Aborting finishes a reply at once, and its handler looks the request up: take them
    // out first so that nothing changes the map while it is walked.
    auto inFlight = std::move(pending_);
    // A moved-from map is only in a valid state, not sure to be empty; clear makes it empty before
    // the aborts run. Each aborted reply's finished handler then finds no entry and answers
    // "request cancelled".
    pending_.clear();
    for (auto& [rid, p] : inFlight)
      if (p.reply) p.reply->abort();
    bodies_.clear();
    manager_.reset();
  }

 private:
  void fetch(const json& args, const Responder& respond) {
    if (!args.is_object() || !args.contains("clientConfig") || !args.at("clientConfig").is_object())
      return respond.reject("missing clientConfig");
    const json& cfg = args.at("clientConfig");
    if (!cfg.contains("url") || !cfg.at("url").is_string()) return respond.reject("missing url");
    const std::string url = cfg.at("url").get<std::string>();
    // Before anything else touches the address: outside the scope nothing is sent.
    if (!inScope_(url)) return respond.reject("not allowed to fetch " + url);

    std::string method = "GET";
    // The method defaults to GET and is upper-cased first, so "post" is accepted as POST; any verb
    // outside the six listed is refused.
    if (cfg.contains("method") && cfg.at("method").is_string()) method = cfg.at("method").get<std::string>();
    for (auto& ch : method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!validMethod(method)) return respond.reject("method not allowed: " + method);

    std::string target = url;
#ifdef NOTEWARDEN_TEST_HOOKS
    // When the URL starts with NW_CFG_accountServiceOrigin, that prefix is replaced by
    // testServiceOrigin's value. The scope check, error texts and Origin check keep the URL the
    // page gave.
    if (auto to = testServiceOrigin()) {
      const std::string from = NW_CFG_accountServiceOrigin;
      if (target.compare(0, from.size(), from) == 0) target = *to + target.substr(from.size());
    }
#endif
    const QUrl qurl(QString::fromStdString(target), QUrl::StrictMode);
    if (!qurl.isValid()) return respond.reject("invalid url " + url);
    const QUrl asked(QString::fromStdString(url), QUrl::StrictMode);

    Pending p;
    p.request = QNetworkRequest(qurl);
    p.method = QByteArray::fromStdString(method);
    // Headers are [name, value] pairs set in order. One malformed, invalid or forbidden pair
    // rejects the whole request, and nothing is stored.
    if (cfg.contains("headers") && !cfg.at("headers").is_null()) {
      if (!cfg.at("headers").is_array()) return respond.reject("headers must be [name, value] pairs of texts");
      for (const auto& h : cfg.at("headers")) {
        if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
          return respond.reject("headers must be [name, value] pairs of texts");
        const auto name = h[0].get<std::string>(), value = h[1].get<std::string>();
        if (!validHeader(name, value)) return respond.reject("invalid header " + name);
        if (forbiddenHeader(name, value, asked)) return respond.reject("forbidden header " + name);
        p.request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
      }
    }
    // Text is sent as its bytes. A list is taken as bytes, so [104, 105] sends "hi", while a
    // negative number, a fraction or a value over 255 is refused.
    if (cfg.contains("data") && !cfg.at("data").is_null()) {
      const json& d = cfg.at("data");
      if (d.is_string()) {
        p.body = QByteArray::fromStdString(d.get<std::string>());
      } else if (d.is_array()) {
        for (const auto& b : d) {
          if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return respond.reject("data must be text or bytes");
          p.body.append(static_cast<char>(b.get<unsigned>()));
        }
      } else {
        return respond.reject("data must be text or bytes");
      }
    }
    int connectMs = kHttpDefaultConnectTimeoutMs;
    // A connectTimeout that is not a number, or lies outside 1 to 120000 ms, is ignored and 15 s
    // applies. Inside the range it is truncated, so 250.7 becomes 250 ms.
    if (cfg.contains("connectTimeout") && cfg.at("connectTimeout").is_number()) {
      const double ms = cfg.at("connectTimeout").get<double>();
      if (ms >= 1 && ms <= kMaxConnectTimeoutMs) connectMs = static_cast<int>(ms);
    }
    p.connectMs = connectMs;
    // Redirects come back as responses. Every answer is loaded from the network and none is
    // cached, and cookies are neither sent nor stored automatically.
    p.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    p.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    p.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    p.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    p.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();  // the system's certificates
    // Peer certificates are always verified against the default trust store; the test-hooks build
    // adds the certificates from the CA file.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
#ifdef NOTEWARDEN_TEST_HOOKS
    if (auto ca = testTrustedCaFile()) tls.addCaCertificates(QString::fromStdString(*ca));
#endif
    p.request.setSslConfiguration(tls);

    // The limit is checked last, so a malformed request is refused for its own fault even when 32
    // are open. The returned rid is what fetch_send and fetch_cancel take.
    if (pending_.size() >= kMaxRequests) return respond.reject("too many requests at once");
    const std::int64_t rid = nextRid_++;
    pending_.emplace(rid, std::move(p));
    respond.resolve(json(rid).dump());
  }

  void send(const json& args, const Responder& respond) {
    auto rid = ridOf(args);
    auto it = rid ? pending_.find(*rid) : pending_.end();
    if (it == pending_.end()) return respond.reject("unknown request");
    Pending& p = it->second;
    // A request is sent at most once. After it finishes its entry is gone, so a later fetch_send
    // gets "unknown request".
    if (p.reply) return respond.reject("request already sent");
    if (!manager_) manager_ = std::make_unique<QNetworkAccessManager>();
    // A GET, HEAD or DELETE without a body goes out with none. Every other case passes the body,
    // so a POST, PUT or PATCH carries it even when empty.
    QNetworkReply* reply = p.body.isEmpty() && (p.method == "GET" || p.method == "HEAD" || p.method == "DELETE")
                               ? manager_->sendCustomRequest(p.request, p.method)
                               : manager_->sendCustomRequest(p.request, p.method, p.body);
    p.reply = reply;
    const std::int64_t id = *rid;
    // Two limits, each with its own message: connecting (and the TLS handshake) within the
    // connection time-out, and the whole request, answer included, within the request limit.
    auto endWith = [this, id, reply](std::string why) {
      auto it = pending_.find(id);
      if (it == pending_.end() || !it->second.timedOut.empty()) return;
      it->second.timedOut = std::move(why);
      reply->abort();
    };
    // Precise timers: a coarse one may fire up to 5 % before the limit it was given.
    auto* connecting = new QTimer(reply);
    connecting->setSingleShot(true);
    connecting->setTimerType(Qt::PreciseTimer);
    QObject::connect(connecting, &QTimer::timeout, reply,
                     [endWith, ms = p.connectMs] { endWith("connection timed out after " + limitText(ms)); });
    // The connection limit stops once the request is sent or the first response headers arrive;
    // the whole-request limit runs until the reply ends.
    QObject::connect(reply, &QNetworkReply::requestSent, connecting, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, connecting, &QTimer::stop);
    connecting->start(p.connectMs);
    auto* whole = new QTimer(reply);
    whole->setSingleShot(true);
    whole->setTimerType(Qt::PreciseTimer);
    QObject::connect(whole, &QTimer::timeout, reply,
                     [endWith] { endWith("request timed out after " + limitText(kHttpRequestLimitMs)); });
    whole->start(kHttpRequestLimitMs);
    // Bytes received so far are compared with the 8 MiB cap. The first time it is passed, the
    // reply is aborted once and finished reports "response too large".
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this, id, reply](qint64 received, qint64) {
      auto it = pending_.find(id);
      if (it != pending_.end() && received > kHttpMaxBodyBytes && !it->second.tooLarge) {
        it->second.tooLarge = true;
        reply->abort();
      }
    });
    // The reply is deleted later because it is still emitting this signal. State is read before
    // the entry is erased, and a missing entry counts as cancelled. A cancel wins over a time-out,
    // and a time-out over the size limit.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, id, reply, respond] {
      reply->deleteLater();
      auto it = pending_.find(id);
      const bool cancelled = it == pending_.end() || it->second.cancelled;
      const bool tooLarge = it != pending_.end() && it->second.tooLarge;
      const std::string timedOut = it != pending_.end() ? it->second.timedOut : std::string();
      if (it != pending_.end()) pending_.erase(it);
      if (cancelled) return respond.reject("request cancelled");
      if (!timedOut.empty()) return respond.reject(timedOut);
      if (tooLarge) return respond.reject("response too large");
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // No status code means no HTTP answer arrived, as when the host is unreachable or TLS fails,
      // and the network error text is passed on. An error status such as 404 is still a response.
      if (!status.isValid()) return respond.reject(reply->errorString().toStdString());
      json headers = json::array();
      for (const auto& [k, v] : reply->rawHeaderPairs())
        headers.push_back({std::string(k.constData(), k.size()), std::string(v.constData(), v.size())});
      // The body waits under a fresh id from the same counter as requests, so it never equals a
      // request id. The page gets status, reason, final URL, the header pairs and that id.
      const std::int64_t bodyRid = nextRid_++;
      bodies_.emplace_back(bodyRid, reply->readAll());
      while (bodies_.size() > kMaxBodies) bodies_.pop_front();
      json out = {
          {"status", status.toInt()},
          {"statusText", reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString()},
          {"url", reply->url().toString().toStdString()},
          {"headers", headers},
          {"rid", bodyRid},
      };
      respond.resolve(out.dump(-1, ' ', false, json::error_handler_t::replace));
    });
  }

  void readBody(const json& args, const Responder& respond) {
    auto rid = ridOf(args);
    // A body is handed out once: it is removed as it is read, so reading the same id again is
    // rejected.
    for (auto it = bodies_.begin(); rid && it != bodies_.end(); ++it) {
      if (it->first != *rid) continue;
      std::string text = jsonText(it->second);
      bodies_.erase(it);
      return respond.resolve(std::move(text));
    }
    respond.reject("unknown response body");
  }

  // Always resolves null, even for an unknown id. An unsent request is dropped here; a sent one is
  // aborted and then removed by its finished handler.
  void cancel(const json& args, const Responder& respond) {
    auto rid = ridOf(args);
    auto it = rid ? pending_.find(*rid) : pending_.end();
    if (it != pending_.end()) {
      it->second.cancelled = true;
      if (it->second.reply)
        it->second.reply->abort();  // its fetch_send is answered "request cancelled"
      else
        pending_.erase(it);
    }
    respond.resolveNull();
  }

  // Lets the page discard a body it will not read. Unknown ids are ignored, and null is returned
  // either way.
  void cancelBody(const json& args, const Responder& respond) {
    auto rid = ridOf(args);
    for (auto it = bodies_.begin(); rid && it != bodies_.end(); ++it)
      if (it->first == *rid) {
        bodies_.erase(it);
        break;
      }
    respond.resolveNull();
  }

  HttpScopeCheck inScope_;
  std::unique_ptr<QNetworkAccessManager> manager_;
  std::map<std::int64_t, Pending> pending_;
  std::deque<std::pair<std::int64_t, QByteArray>> bodies_;
  std::int64_t nextRid_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> makeHttpPlugin(HttpScopeCheck inScope) {
  return std::make_unique<HttpPlugin>(std::move(inScope));
}

std::unique_ptr<Plugin> makeHttpPlugin() {
  return makeHttpPlugin([](std::string_view url) { return capability::urlInScope("plugin:http|fetch", url); });
}

}  // namespace nw::plugins
