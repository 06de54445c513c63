// The "updater" and "process" plug-ins: check the update manifest, download a package,
// verify its signature against the key built into the program, put it in place of the
// running program file, and start the program again.
//
// Manifest ("latest.json"): {"version", "notes", "pub_date", "platforms": {"linux-x86_64":
// {"url", "signature"}}}, where the signature is a minisign signature file (as text, or
// base64 of that text) over the package, which on Linux is the program file itself.
#include <spawn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "plugins/plugins.h"
#include "updates/install.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/version.h"

// Declared for posix_spawn, which hands the current environment to the relaunched program.
extern char** environ;

namespace nw::plugins {
namespace {

// 1 << 20 is 1,048,576 bytes for the manifest. 512LL << 20 is 536,870,912 bytes for the package,
// and the LL keeps that shift in 64 bits.
constexpr qint64 kMaxManifestBytes = 1 << 20;
constexpr qint64 kMaxPackageBytes = 512LL << 20;
// Set per request as a transfer timeout, so a request is aborted after 30 seconds pass with no
// data moving.
constexpr int kTransferTimeoutMs = 30'000;

// Builds the manifest's "linux-<arch>" key from uname's machine name. It maps amd64 to x86_64 and
// arm64 to aarch64, and assumes x86_64 when uname fails.
std::string platformKey() {
  utsname u{};
  std::string arch = ::uname(&u) == 0 ? u.machine : "x86_64";
  if (arch == "amd64") arch = "x86_64";
  if (arch == "arm64") arch = "aarch64";
  return "linux-" + arch;
}

// Update traffic goes over HTTPS only; the test build also reaches a stand-in on loopback.
bool allowedUrl(const QUrl& url) {
  // Invalid URLs and URLs carrying user info are refused. https is accepted only when a host is
  // present.
  if (!url.isValid() || !url.userInfo().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return !url.host().isEmpty();
#ifdef NOTEWARDEN_TEST_HOOKS
  // Plain http is accepted only toward a loopback name, and only in builds that define the
  // test-hooks flag.
  if (url.scheme() == QLatin1String("http"))
    return url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost");
#endif
  return false;
}

// Stops a reply at a redirect instead of following it.
void refuseRedirects(QNetworkReply* reply) {
  // The reply is the connection's context, so the handler goes away with the reply. The property
  // lets transferError tell a refused redirect from any other abort.
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl&) {
    reply->setProperty("nwRedirected", true);
    reply->abort();
  });
}

// What a failed request says: the server's status when there was one, never the URL's query.
std::string transferError(QNetworkReply* reply, std::string_view what) {
  // This test must come first: an abort from refuseRedirects leaves OperationCanceledError, which
  // the later test would report as a timeout.
  if (reply->property("nwRedirected").toBool()) return std::string(what) + " failed: the server redirected elsewhere";
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 300 && status < 400) return std::string(what) + " failed: the server redirected elsewhere";
  // Statuses of 400 and above are reported by number, for example "Checking for updates failed:
  // the update server answered 404".
  if (status >= 400) return std::string(what) + " failed: the update server answered " + std::to_string(status);
  if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
    return std::string(what) + " failed: the update server did not answer in time";
  return std::string(what) + " failed: " + reply->errorString().toStdString();
}

// Set by a successful check and read by download_and_install. The rid ties an install request to
// the check answer that offered it.
struct PendingUpdate {
  std::int64_t rid = 0;
  std::string version;
  QUrl url;
  std::string signature;
};

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  // Only the first endpoint is used. A pubkey that does not parse leaves key_ empty, and ready()
  // then turns off both commands.
  void initialize(AppHandle&, const nlohmann::json& config) override {
    if (config.is_object()) {
      if (auto e = config.find("endpoints"); e != config.end() && e->is_array() && !e->empty() && e->front().is_string())
        endpoint_ = e->front().get<std::string>();
      if (auto k = config.find("pubkey"); k != config.end() && k->is_string()) key_ = updates::parsePublicKey(k->get<std::string>());
    }
#ifdef NOTEWARDEN_TEST_HOOKS
    // In test builds this environment variable overrides the configured endpoint.
    if (const char* e = std::getenv("NOTEWARDEN_TEST_UPDATE_ENDPOINT"); e && *e) endpoint_ = e;
#endif
    // When neither the application version nor the build constant parses, current_ stays empty and
    // every check answers null.
    current_ = updates::parseVersion(QCoreApplication::applicationVersion().toStdString());
    if (!current_) current_ = updates::parseVersion(NW_APP_VERSION);
    // Taken now: once the file is replaced, the running program's own path no longer names it.
    exePath_ = QCoreApplication::applicationFilePath().toStdString();
  }

  bool handle(AppHandle& app, const CommandRequest& req, Responder respond) override {
    if (req.command == "check") {
      check(std::move(respond));
      return true;
    }
    if (req.command == "download_and_install") {
      downloadAndInstall(app, req.args, std::move(respond));
      return true;
    }
    return false;
  }

 private:
  bool ready(const Responder& respond) {
    if (!key_) {
      respond.reject("Updates are turned off in this build: it carries no key to verify them with");
      return false;
    }
    return true;
  }

  QNetworkAccessManager& net() {
    if (!net_) {
      net_ = std::make_unique<QNetworkAccessManager>();
      // This is the manager-wide setting, and request() repeats it on each request. With
      // user-verified redirects, Qt emits redirected and waits, which lets refuseRedirects abort
      // the reply.
      net_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    }
    return *net_;
  }

  QNetworkRequest request(const QUrl& url) {
    QNetworkRequest r(url);
    // Redirects are never followed: the reply is stopped where one is announced.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    r.setTransferTimeout(kTransferTimeoutMs);
    r.setRawHeader("Accept", "application/json, application/octet-stream");
    return r;
  }

  void check(Responder respond) {
    if (!ready(respond)) return;
    // StrictMode makes malformed endpoint text an invalid URL, which allowedUrl then refuses.
    const QUrl url(QString::fromStdString(endpoint_), QUrl::StrictMode);
    if (!allowedUrl(url)) {
      respond.reject("Checking for updates failed: the update address is not a secure address");
      return;
    }
    QNetworkReply* reply = net().get(request(url));
    refuseRedirects(reply);
    auto tooLarge = std::make_shared<bool>(false);
    // Aborts once the received total passes 1 MiB. The flag prevents a second abort and lets the
    // finished handler report the size instead of the cancel error.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
      if (received > kMaxManifestBytes && !*tooLarge) {
        *tooLarge = true;
        reply->abort();
      }
    });
    // deleteLater defers deletion until control returns to the event loop, so the reads below
    // still use a live reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, respond, tooLarge] {
      reply->deleteLater();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (*tooLarge) {
        respond.reject("Checking for updates failed: the update manifest is too large");
        return;
      }
      // This comes after the size test because an abort also sets an error. Any non-2xx status
      // fails even without a network error.
      if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        respond.reject(transferError(reply, "Checking for updates"));
        return;
      }
      // 204 No Content means no update is offered, so the answer is null.
      if (status == 204) {
        respond.resolveNull();
        return;
      }
      const QByteArray body = reply->readAll();
      answerManifest(body, respond);
    });
  }

  void answerManifest(const QByteArray& body, const Responder& respond) {
    const auto bad = [&](const std::string& why) { respond.reject("The update manifest is malformed: " + why); };
    const std::string key = platformKey();
    const auto read = updates::readManifest(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), key);
    if (!read.manifest) return bad(read.error);
    const updates::Manifest& m = *read.manifest;
    const auto offered = updates::parseVersion(m.version);
    if (!offered) return bad("its version is not a version number");
    // An offered version that is not newer than the running one answers null, as does an unknown
    // running version. Because this happens before the platform entries are checked, an older
    // manifest that lacks this platform is not an error.
    if (!current_ || !updates::isNewer(*offered, *current_)) {
      respond.resolveNull();
      return;
    }
    switch (m.entry) {
      case updates::Manifest::Entry::NoPlatforms: return bad("it lists no platforms");
      case updates::Manifest::Entry::Missing:
        respond.reject("The update has no package for this platform (" + key + ")");
        return;
      case updates::Manifest::Entry::Incomplete: return bad("the entry of " + key + " needs a url and a signature");
      case updates::Manifest::Entry::Found: break;
    }
    const QUrl url(QString::fromStdString(m.url), QUrl::StrictMode);
    if (!allowedUrl(url)) return bad("the package address is not a secure address");

    // Each accepted check replaces the pending update and issues a fresh rid, so an install
    // request holding an earlier rid is refused.
    pending_ = PendingUpdate{++lastRid_, m.version, url, m.signature};
    // The manifest as far as it was read: the server's text itself is never written out.
    const nlohmann::json raw = {{"version", m.version},
                                {"notes", m.notes},
                                {"pub_date", m.date},
                                {"platforms", {{key, {{"url", m.url}, {"signature", m.signature}}}}}};
    nlohmann::json answer = {{"rid", pending_->rid},
                             {"version", pending_->version},
                             {"currentVersion", std::string(NW_APP_VERSION)},
                             {"date", m.date.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.date)},
                             {"body", m.notes},
                             {"rawJson", raw}};
    // The replace handler substitutes invalid UTF-8 from the server instead of throwing during
    // dump.
    respond.resolve(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  void downloadAndInstall(AppHandle& app, const nlohmann::json& args, Responder respond) {
    if (!ready(respond)) return;
    // A missing or non-integer rid becomes -1, which never matches because rids start at 1
    // (lastRid_ begins at 0 and is pre-incremented).
    const auto rid = args.is_object() && args.contains("rid") && args.at("rid").is_number_integer()
                         ? args.at("rid").get<std::int64_t>()
                         : -1;
    if (!pending_ || pending_->rid != rid) {
      respond.reject("There is no update to install: check for updates first");
      return;
    }
    // busy_ is cleared only in the finished handler, so at most one download runs at a time.
    if (busy_) {
      respond.reject("The update is already being installed");
      return;
    }
    std::string channel;
    if (args.contains("onEvent") && args.at("onEvent").is_string()) channel = args.at("onEvent").get<std::string>();
    // The channel must be "updater-progress-" followed by lowercase letters, digits or hyphens, 64
    // characters at most. Otherwise progress events are quietly dropped while the install itself
    // goes on; for example, "updater-progress-A" clears the channel.
    if (channel.rfind("updater-progress-", 0) != 0 || channel.size() > 64 ||
        channel.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
      channel.clear();

    busy_ = true;
    // A copy, so a check that replaces pending_ during the download does not change what is
    // verified and installed.
    const PendingUpdate update = *pending_;
    QNetworkReply* reply = net().get(request(update.url));
    refuseRedirects(reply);
    auto started = std::make_shared<bool>(false);
    // Events go out only when a valid channel was given, each as JSON text of the form {"event",
    // "data"}.
    auto send = [&app, channel](const char* event, nlohmann::json data) {
      if (!channel.empty()) app.emit(channel, nlohmann::json{{"event", event}, {"data", std::move(data)}}.dump());
    };
    auto data = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    // Started is sent once, on the first data, with the Content-Length when the server gives one.
    // Progress then reports the size of each kept chunk.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, data, started, send, tooLarge] {
      if (*tooLarge) return;
      if (!*started) {
        *started = true;
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        send("Started", len.isValid() ? nlohmann::json{{"contentLength", len.toLongLong()}} : nlohmann::json::object());
      }
      const QByteArray chunk = reply->readAll();
      // For example, 500 MiB already held plus a 20 MiB chunk goes past the 512 MiB cap, so the
      // reply is aborted without appending that chunk.
      if (data->size() + chunk.size() > kMaxPackageBytes) {
        *tooLarge = true;
        reply->abort();
        return;
      }
      data->append(chunk);
      send("Progress", {{"chunkLength", chunk.size()}});
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, data, started, send, update, respond, tooLarge] {
      reply->deleteLater();
      // Cleared before any early return, so a failed download allows another attempt.
      busy_ = false;
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (*tooLarge) {
        respond.reject("Downloading the update failed: the package is too large");
        return;
      }
      if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        respond.reject(transferError(reply, "Downloading the update"));
        return;
      }
      // Picks up bytes that arrived after the last readyRead. If no readyRead fired, Started is
      // sent here, so a successful download always shows Started before Finished.
      data->append(reply->readAll());
      if (!*started) send("Started", nlohmann::json::object());
      send("Finished", nlohmann::json::object());
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data->constData()),
                                                static_cast<std::size_t>(data->size()));
      // The whole file is verified before anything touches the program file, so a refusal leaves
      // the program file unchanged.
      const auto verified = updates::verifySignature(*key_, update.signature, bytes);
      if (!verified.ok) {
        respond.reject("The update was refused: " + verified.error);
        return;
      }
      std::string error;
      // On success the new file is in place, but the running process carries on as it was until a
      // restart.
      if (!updates::replaceExecutable(exePath_, bytes, error)) {
        respond.reject(error);
        return;
      }
      respond.resolveNull();
    });
  }

  std::string endpoint_;
  std::optional<updates::MinisignPublicKey> key_;
  std::optional<updates::Version> current_;
  std::string exePath_;
  std::unique_ptr<QNetworkAccessManager> net_;
  std::optional<PendingUpdate> pending_;
  std::int64_t lastRid_ = 0;
  bool busy_ = false;
};

// Relaunch: the program ends cleanly (the page's storage and the database are flushed as on
// any quit) and the program file is started again once this process is on its way out, so
// the two never hold the profile at the same time.
std::mutex gRelaunchMu;
// Filled once by the first restart request and read by the atexit handler, with gRelaunchMu
// guarding both.
std::vector<std::string> gRelaunchArgv;

void relaunchAtExit() {
  std::vector<std::string> argv;
  {
    std::lock_guard lock(gRelaunchMu);
    argv = gRelaunchArgv;
  }
  // An empty list means no restart was asked for, so an ordinary exit starts nothing.
  if (argv.empty()) return;
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // POSIX_SPAWN_SETSID puts the new program in a session of its own, apart from the exiting
  // process.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so cargv[0] must be the program file's path, which is why
  // exePath_ is used.
  posix_spawn(&pid, cargv[0], nullptr, &attr, cargv.data(), environ);
  posix_spawnattr_destroy(&attr);
}

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }
  void initialize(AppHandle&, const nlohmann::json&) override {
    exePath_ = QCoreApplication::applicationFilePath().toStdString();
  }
  bool handle(AppHandle&, const CommandRequest& req, Responder respond) override {
    if (req.command != "restart") return false;
    {
      std::lock_guard lock(gRelaunchMu);
      // Only the first restart records the arguments and registers the handler. Later requests
      // just answer and ask to exit again, with no second launch.
      if (gRelaunchArgv.empty()) {
        const QStringList args = QCoreApplication::arguments();
        gRelaunchArgv.push_back(exePath_);
        // exePath_ takes the place of argument 0, and the remaining arguments are copied from the
        // original command line.
        for (qsizetype i = 1; i < args.size(); ++i) gRelaunchArgv.push_back(args[i].toStdString());
        std::atexit(relaunchAtExit);
      }
    }
    respond.resolveNull();
    // Queued, so the exit request runs only after this call has returned and answered. The atexit
    // handler then starts the program as the process ends.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return true;
  }

 private:
  std::string exePath_;
};

}  // namespace

// Each call gives a fresh instance whose state starts empty.
std::unique_ptr<Plugin> makeUpdaterPlugin() { return std::make_unique<UpdaterPlugin>(); }
std::unique_ptr<Plugin> makeProcessPlugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace nw::plugins
