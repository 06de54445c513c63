#include "framework/app.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "framework/bridge.h"
#include "framework/capability.h"
#include "framework/ending_signals.h"
#include "framework/json_depth.h"
#include "base/thread_guard.h"
#include "framework/paths.h"
#include "framework/reload_guard.h"
#include "framework/z85.h"

namespace nw {

extern const std::string_view kBootstrapScript;

namespace {

constexpr std::string_view kFrameworkTarget = "notewarden::framework";
// Answers from this size on travel by the asset scheme instead of the channel.
constexpr std::size_t kSideChannelBytes = 64 * 1024;
// Where the page reads such an answer, once: "/.notewarden/reply/<token>".
constexpr std::string_view kReplyPath = "/.notewarden/reply/";
// Large answers wait for the page within this many bytes in all; one that does not fit is
// refused up front with a clear error, never a waiting one dropped unread.
constexpr std::size_t kMaxPendingBodyBytes = kMaxLargeAnswerBytes;
// An answer the page has not read after this long is dropped: the page that asked went away.
constexpr auto kPendingBodyAge = std::chrono::minutes(2);
// A renderer that dies again and again is restarted this many times within this window,
// then the window says so instead.
constexpr std::size_t kRendererReloads = 3;
constexpr auto kRendererReloadWindow = std::chrono::seconds(60);
// The marks of this many ended documents are kept: a command one of them sent late is dropped.
constexpr std::size_t kEndedDocuments = 16;

template <std::size_t N>
void randomBytes(std::array<std::uint8_t, N>& bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FatalError("no system random source");
    }
    got += static_cast<std::size_t>(n);
  }
}

std::string drawInvocationKey() {
  std::array<std::uint8_t, 16> bytes{};
  randomBytes(bytes);
  return *z85::encode(bytes);
}

std::string drawBodyToken() {
  std::array<std::uint8_t, 16> bytes{};
  randomBytes(bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // The length of the key is public; only its content must not leak through timing.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool validEventName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

QString toQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class AssetSchemeHandler;
class MainWindow;

}  // namespace

struct Builder::Impl final : App {
  std::string key;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<std::pair<std::string, std::function<void(AppHandle&)>>> beforeInit;
  SetupHook setupHook;
  InvokeHandler handler;
  std::vector<std::function<void(AppHandle&)>> exitHooks;
  std::vector<std::function<void(AppHandle&)>> pageResetHooks;
  QUrl startUrl;
  ReloadGuard rendererReloads{kRendererReloads, kRendererReloadWindow};
  LogSink sink;

  Context ctx;
  AppPaths appPaths;
  StateStore store;

  QPointer<Bridge> bridge;
  std::atomic<Bridge*> emitter{nullptr};  // what other threads post to; cleared before the bridge goes
  QPointer<MainWindow> window;
  QPointer<QWebEngineView> view;
  std::map<std::string, std::set<std::int64_t>> listeners;  // main thread only
  // The document whose commands are handled now, by the mark its bootstrap drew (empty once it
  // has ended and before the next one speaks), and the last documents that ended.
  std::string document;
  std::deque<std::string> endedDocuments;
  std::mutex bodiesMu;
  struct PendingBody {
    std::string token;
    QByteArray body;
    std::chrono::steady_clock::time_point since;
  };
  std::deque<PendingBody> bodies;  // large answers waiting for the page, oldest first
  std::size_t bodyBytes = 0;

  // False when the answer does not fit in the budget beside those still waiting.
  bool keepBody(const std::string& token, QByteArray body) {
    std::lock_guard lock(bodiesMu);
    const auto now = std::chrono::steady_clock::now();
    while (!bodies.empty() && now - bodies.front().since > kPendingBodyAge) {
      bodyBytes -= static_cast<std::size_t>(bodies.front().body.size());
      bodies.pop_front();
    }
    const auto size = static_cast<std::size_t>(body.size());
    if (bodyBytes + size > kMaxPendingBodyBytes) return false;
    bodyBytes += size;
    bodies.push_back({token, std::move(body), now});
    return true;
  }
  std::optional<QByteArray> takeBody(std::string_view token) {
    std::lock_guard lock(bodiesMu);
    for (auto it = bodies.begin(); it != bodies.end(); ++it)
      if (it->token == token) {
        QByteArray b = std::move(it->body);
        bodyBytes -= static_cast<std::size_t>(b.size());
        bodies.erase(it);
        return b;
      }
    return std::nullopt;
  }
  bool allowClose = false;

  // AppHandle
  void emit(const std::string& event, const std::string& payloadJson) override;
  const AppPaths& paths() const override { return appPaths; }
  void log(LogLevel level, std::string_view target, std::string_view message) override {
    if (sink) sink(level, target, message);
  }
  StateStore& state() override { return store; }
  void registerPlugin(std::unique_ptr<Plugin> plugin) override;

  void initPlugin(Plugin& p);
  void dispatch(const QString& key, const QString& command, const QString& argsJson, double callId,
                const QString& documentMark);
  Responder responderFor(double callId);
  bool handleEvent(const CommandRequest& req, const Responder& r);
  bool handleWindow(const CommandRequest& req, const Responder& r);
#ifdef NOTEWARDEN_TEST_HOOKS
  bool handleTestHook(const CommandRequest& req, const Responder& r);
#endif
  void resetPage();
  void endPage();
  void rendererDied(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
  void showPageFailure();
  bool hasListeners(std::string_view event) const {
    auto it = listeners.find(std::string(event));
    return it != listeners.end() && !it->second.empty();
  }
};

namespace {

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  explicit AssetSchemeHandler(Builder::Impl& app, QObject* parent) : QWebEngineUrlSchemeHandler(parent), app_(app) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (url.host() != toQ(kAssetHost)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.startsWith(QByteArray(kReplyPath.data(), kReplyPath.size()))) {
      serveBody(job, path.mid(static_cast<qsizetype>(kReplyPath.size())));
      return;
    }
    auto served = serveAsset(*app_.ctx.assets, std::string_view(path.constData(), path.size()), app_.ctx.config.csp);
    if (!served) {
      app_.log(LogLevel::Error, kFrameworkTarget, "asset not found: " + path.toStdString());
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(served->body.data(), static_cast<qsizetype>(served->body.size())));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(served->contentType), buffer);
  }

 private:
  // A large answer, to its own page only, once.
  void serveBody(QWebEngineUrlRequestJob* job, const QByteArray& token) {
    const QUrl from = job->initiator();
    std::optional<QByteArray> body;
    if (from.scheme() == toQ(kAssetScheme) && from.host() == toQ(kAssetHost))
      body = app_.takeBody(std::string_view(token.constData(), token.size()));
    if (!body) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(*body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("application/json"), buffer);
  }

  Builder::Impl& app_;
};

// The window shows the program's own pages only: a file dropped on it, or a link that would
// replace the page, must not navigate the window away from the program (external addresses
// go through the opener).
class AppPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame) return true;
    return url.scheme() == toQ(kAssetScheme) && url.host() == toQ(kAssetHost);
  }
  // The program has one window: a page's request for another is refused.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

class MainWindow final : public QWidget {
 public:
  MainWindow(Builder::Impl& app, const WindowConfig& cfg) : app_(app), label_(cfg.label) {}
  const std::string& label() const { return label_; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // A page that listens to the close request decides: it closes with "destroy".
    if (!app_.allowClose && app_.hasListeners(kWindowCloseRequestedEvent)) {
      e->ignore();
      app_.emit(std::string(kWindowCloseRequestedEvent), "null");
      return;
    }
    e->accept();
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    const qreal dpr = devicePixelRatioF();
    nlohmann::json size = {{"width", qRound(e->size().width() * dpr)}, {"height", qRound(e->size().height() * dpr)}};
    app_.emit(std::string(kWindowResizedEvent), size.dump());
  }

 private:
  Builder::Impl& app_;
  std::string label_;
};

}  // namespace

void Builder::Impl::emit(const std::string& event, const std::string& payloadJson) {
  // Set before the event loop starts; cleared at exit once the threads that emit have stopped.
  Bridge* b = emitter.load(std::memory_order_acquire);
  if (!b) return;
  if (QThread::currentThread() == b->thread())
    Q_EMIT b->event(toQ(event), toQ(payloadJson));
  else {
    auto* s = new PostedSignal(toQ(event), toQ(payloadJson));
#ifdef NOTEWARDEN_TEST_HOOKS
    if ((s->wakeNs = trace::threadWake())) s->postedNs = trace::monotonicNs();
#endif
    b->post(s);  // posted events keep their order
  }
}

// A new document starts without listeners and without what the old one had opened: the
// old page's close request must not hold the window, nor its MIDI input the device.
void Builder::Impl::resetPage() {
  listeners.clear();
  for (auto& fn : pageResetHooks) fn(*this);
}

// The document that sent the commands so far has ended: its late commands and the answers it
// still waits for go nowhere, and the plug-ins let go of what it left running or open (its
// statements, its database transaction) before any command of the next document is handled.
void Builder::Impl::endPage() {
  if (!document.empty()) {
    endedDocuments.push_back(std::move(document));
    if (endedDocuments.size() > kEndedDocuments) endedDocuments.pop_front();
  }
  document.clear();
  if (bridge) bridge->endPage();
  for (auto& p : plugins) p->pageEnded(*this);
}

void Builder::Impl::rendererDied(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
  // A normal end is the window going away; only a death is recovered from.
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  const std::string how = status == QWebEnginePage::CrashedTerminationStatus ? "crashed"
                          : status == QWebEnginePage::KilledTerminationStatus ? "was killed"
                                                                              : "ended abnormally";
  const std::string what = "the page's renderer process " + how + " (exit code " + std::to_string(exitCode) + ")";
  // The dead page's inputs and what it left running go now, whether or not another page follows.
  resetPage();
  endPage();
  if (!rendererReloads.allow(ReloadGuard::Clock::now())) {
    log(LogLevel::Error, kFrameworkTarget,
        what + " again after " + std::to_string(kRendererReloads) + " restarts within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kRendererReloadWindow).count()) +
            " s: the page is not loaded again");
    showPageFailure();
    return;
  }
  log(LogLevel::Warn, kFrameworkTarget, what + ": loading the page again");
  QUrl url = startUrl;
  QUrlQuery query;
  query.addQueryItem(toQ(kRecoveredQueryKey), toQ(kRecoveredRenderer));
  url.setQuery(query);
  // Not from inside the engine's own notification.
  QPointer<QWebEngineView> v = view;
  QTimer::singleShot(0, v, [v, url] {
    if (v) v->page()->load(url);
  });
}

// Rather than a blank window that no longer answers.
void Builder::Impl::showPageFailure() {
  if (!window || !view || !window->layout()) return;
  view->hide();
  auto* label = new QLabel(QStringLiteral("The page of Notewarden stopped working several times in a row.\n"
                                          "Close Notewarden and open it again."),
                           window);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  window->layout()->addWidget(label);
}

Responder Builder::Impl::responderFor(double callId) {
  QPointer<Bridge> b = bridge;
  const std::uint64_t page = b ? b->page() : 0;
  return Responder([this, b, callId, page](bool ok, std::string json) {
    // An answer to a page that has ended has no reader (checked again where it is delivered).
    if (!b || b->page() != page) return;
    QString text, token;
    if (ok && json.size() >= kSideChannelBytes) {
      // One copy, on the answering thread; the page fetches it by token.
      const std::string t = drawBodyToken();
      if (keepBody(t, QByteArray(json.data(), static_cast<qsizetype>(json.size())))) {
        token = QString::fromStdString(t);
      } else {
        ok = false;
        text = QString::fromStdString(nlohmann::json("the answer (" + std::to_string(json.size()) +
                                                     " bytes) was refused: too many large answers are waiting to be read")
                                          .dump());
      }
    } else {
      text = QString::fromStdString(json);
    }
    if (QThread::currentThread() == b->thread()) {
      if (b->page() == page) Q_EMIT b->reply(callId, ok, text, token);
    } else {
      b->post(new PostedSignal(page, callId, ok, text, token));
    }
  });
}

void Builder::Impl::initPlugin(Plugin& p) {
  const std::string name = p.name();
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const auto& settings = ctx.config.pluginSettings;
  const nlohmann::json& cfg = settings.contains(name) ? settings.at(name) : kEmpty;
  p.initialize(*this, cfg);
}

void Builder::Impl::registerPlugin(std::unique_ptr<Plugin> plugin) {
  initPlugin(*plugin);
  plugins.push_back(std::move(plugin));
}

bool Builder::Impl::handleEvent(const CommandRequest& req, const Responder& r) {
  const auto& a = req.args;
  auto eventName = [&]() -> std::optional<std::string> {
    if (!a.is_object() || !a.contains("event") || !a["event"].is_string()) return std::nullopt;
    std::string e = a["event"].get<std::string>();
    if (!validEventName(e)) return std::nullopt;
    return e;
  };
  if (req.command == "listen") {
    auto e = eventName();
    if (!e) return r.reject("invalid event name"), true;
    if (!a.contains("handler") || !a["handler"].is_number_integer()) return r.reject("invalid handler id"), true;
    std::int64_t id = a["handler"].get<std::int64_t>();
    listeners[*e].insert(id);
    r.resolve(std::to_string(id));
    return true;
  }
  if (req.command == "unlisten") {
    auto e = eventName();
    if (!e) return r.reject("invalid event name"), true;
    if (a.contains("eventId") && a["eventId"].is_number_integer()) {
      auto it = listeners.find(*e);
      if (it != listeners.end()) {
        it->second.erase(a["eventId"].get<std::int64_t>());
        if (it->second.empty()) listeners.erase(it);
      }
    }
    r.resolveNull();
    return true;
  }
  if (req.command == "emit" || req.command == "emit_to") {
    auto e = eventName();
    if (!e) return r.reject("invalid event name"), true;
    emit(*e, a.contains("payload") ? a["payload"].dump() : "null");
    r.resolveNull();
    return true;
  }
  return false;
}

bool Builder::Impl::handleWindow(const CommandRequest& req, const Responder& r) {
  QWidget* w = window.data();
  if (!w) return r.reject("window not found"), true;
  const std::string& c = req.command;
  if (c == "is_maximized") {
    r.resolve(w->isMaximized() ? "true" : "false");
  } else if (c == "minimize") {
    w->showMinimized();
    r.resolveNull();
  } else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
    if (w->isMaximized())
      w->showNormal();
    else
      w->showMaximized();
    r.resolveNull();
  } else if (c == "close") {
    r.resolveNull();
    QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::QueuedConnection);
  } else if (c == "destroy") {
    r.resolveNull();
    allowClose = true;
    QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::QueuedConnection);
  } else if (c == "start_dragging") {
    // Platforms without interactive moves (offscreen, some Wayland set-ups) refuse; that is fine.
    if (QWindow* h = w->windowHandle()) h->startSystemMove();
    r.resolveNull();
  } else {
    return false;
  }
  return true;
}

#ifdef NOTEWARDEN_TEST_HOOKS
bool Builder::Impl::handleTestHook(const CommandRequest& req, const Responder& r) {
  QWidget* w = window.data();
  if (!w) return false;
  if (req.command == "test:window_state") {
    QIcon icon = w->windowIcon();
    nlohmann::json sizes = nlohmann::json::array();
    for (const QSize& s : icon.availableSizes()) sizes.push_back({s.width(), s.height()});
    nlohmann::json out = {{"label", window ? "main" : ""},
                          {"title", w->windowTitle().toStdString()},
                          {"width", w->width()},
                          {"height", w->height()},
                          {"minWidth", w->minimumWidth()},
                          {"minHeight", w->minimumHeight()},
                          {"maximized", w->isMaximized()},
                          {"minimized", w->isMinimized()},
                          {"visible", w->isVisible()},
                          {"iconSizes", sizes}};
    r.resolve(out.dump());
    return true;
  }
  if (req.command == "test:resize_window") {
    int width = req.args.value("width", w->width()), height = req.args.value("height", w->height());
    w->resize(width, height);
    r.resolve(nlohmann::json({{"width", w->width()}, {"height", w->height()}}).dump());
    return true;
  }
  if (req.command == "test:emit_burst") {
    // Events from a thread of its own, as the MIDI driver emits them.
    std::string event = req.args.value("event", std::string("test-burst"));
    int count = req.args.value("count", 100);
    std::thread([this, event, count, r] {
      ThreadGuard guard("test-emit");
      for (int i = 0; i < count; ++i) emit(event, std::to_string(i));
      r.resolveNull();
    }).detach();
    return true;
  }
  if (req.command == "test:delivery_trace") {
    // Hop stamps of the events of that name sent from driver threads since the last call.
    const std::string event = req.args.value("event", std::string());
    nlohmann::json out = nlohmann::json::array();
    for (const auto& d : trace::take())
      if (event.empty() || d.event == event) out.push_back({d.wake, d.posted, d.taken, d.handed});
    r.resolve(out.dump());
    return true;
  }
  if (req.command == "test:echo") {
    r.resolve(req.args.contains("value") ? req.args["value"].dump() : "null");
    return true;
  }
  if (req.command == "test:log") {
    log(static_cast<LogLevel>(req.args.value("level", 3)), req.args.value("target", std::string("test")),
        req.args.value("message", std::string()));
    r.resolveNull();
    return true;
  }
  return false;
}
#endif

void Builder::Impl::dispatch(const QString& keyText, const QString& commandText, const QString& argsJson, double callId,
                             const QString& documentMark) {
  // 1. Invocation key. A mismatch gets no answer at all, and the key is never written anywhere.
  const QByteArray k = keyText.toUtf8();
  if (!constantTimeEqual(std::string_view(k.constData(), k.size()), key)) {
    log(LogLevel::Warn, kFrameworkTarget, "a command with a wrong invocation key was dropped");
    return;
  }
  // A document that has ended is not heard any more. The first command of a new one tells that
  // the one before it has ended (a reload, a navigation), before anything of the new one runs.
  const std::string doc = documentMark.toStdString();
  if (doc != document) {
    if (doc.empty() || std::find(endedDocuments.begin(), endedDocuments.end(), doc) != endedDocuments.end()) return;
    if (!document.empty()) endPage();
    document = doc;
  }
  Responder r = responderFor(callId);
  const std::string command = commandText.toStdString();

  // 2. Only our own pages may call the host.
  const QUrl pageUrl = view ? view->page()->url() : QUrl();
  const bool local = pageUrl.scheme() == toQ(kAssetScheme) && pageUrl.host() == toQ(kAssetHost);
  CommandRequest req;
  req.window = window ? window->label() : std::string();
  if (auto refused = capability::refusal(command, req.window, local)) return r.reject(*refused);

  const std::string argsText = argsJson.toStdString();
  // Checked before parsing: what consumes the parsed value (dumps, bindings) recurses.
  if (jsonDeeperThan(argsText))
    return r.reject("invalid arguments for " + command + ": nested too deeply (more than " +
                    std::to_string(kMaxJsonDepth) + " levels)");
  try {
    req.args = nlohmann::json::parse(argsText);
  } catch (const std::exception&) {
    return r.reject("invalid arguments for " + command + ": not JSON");
  }

  if (!command.starts_with("plugin:")) {
    req.command = command;
#ifdef NOTEWARDEN_TEST_HOOKS
    if (command.starts_with("test:") && handleTestHook(req, r)) return;
#endif
    try {
      if (handler && handler(*this, req, r)) return;
    } catch (const std::exception& e) {
      return r.reject(e.what());
    }
    return r.reject(capability::notFound(command));
  }

  // 3. The capability was checked above, with the origin.
  // 4. The framework's own groups, then the plug-in.
  const auto bar = command.find('|');
  const std::string group = command.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  req.command = bar == std::string::npos ? std::string() : command.substr(bar + 1);
  if (group == "event" && handleEvent(req, r)) return;
  if (group == "window" && handleWindow(req, r)) return;
  for (auto& p : plugins) {
    if (p->name() != group) continue;
    try {
      if (p->handle(*this, req, r)) return;
    } catch (const std::exception& e) {
      return r.reject(e.what());
    }
    break;
  }
  r.reject(capability::notFound(command));
}

Builder::Builder() : impl_(std::make_unique<Impl>()) { impl_->key = drawInvocationKey(); }
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  impl_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  impl_->setupHook = std::move(hook);
  return *this;
}
Builder& Builder::invokeHandler(InvokeHandler handler) {
  impl_->handler = std::move(handler);
  return *this;
}
Builder& Builder::beforePluginInit(std::string pluginName, std::function<void(AppHandle&)> fn) {
  impl_->beforeInit.emplace_back(std::move(pluginName), std::move(fn));
  return *this;
}
Builder& Builder::onExit(std::function<void(AppHandle&)> fn) {
  impl_->exitHooks.push_back(std::move(fn));
  return *this;
}
Builder& Builder::onPageReset(std::function<void(AppHandle&)> fn) {
  impl_->pageResetHooks.push_back(std::move(fn));
  return *this;
}
Builder& Builder::logSink(LogSink sink) {
  impl_->sink = std::move(sink);
  return *this;
}

void registerAssetScheme() {
  static bool done = false;
  if (done) return;
  done = true;
  QWebEngineUrlScheme scheme(QByteArray(kAssetScheme.data(), kAssetScheme.size()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {
void prepareChromiumFlags() {
  std::string flags;
  if (const char* f = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = f;
  auto add = [&](std::string_view flag) {
    if (flags.find(flag) != std::string::npos) return;
    if (!flags.empty()) flags += ' ';
    flags += flag;
  };
  // Adds a feature to the list of the first "--disable-features=" flag (a second flag of
  // the same name would replace the first one's list), or starts such a flag.
  auto disableFeature = [&](std::string_view feature) {
    constexpr std::string_view kSwitch = "--disable-features=";
    auto at = flags.find(kSwitch);
    if (at == std::string::npos) return add(std::string(kSwitch) + std::string(feature));
    const auto from = at + kSwitch.size();
    const auto to = std::min(flags.find(' ', from), flags.size());
    const std::string list = "," + flags.substr(from, to - from) + ",";
    if (list.find("," + std::string(feature) + ",") != std::string::npos) return;
    flags.insert(to, (to > from ? "," : "") + std::string(feature));
  };
  // Chromium refuses to run sandboxed as root (as in CI); only then is the sandbox off.
  if (geteuid() == 0) add("--no-sandbox");
  add("--autoplay-policy=no-user-gesture-required");
  // The audio service runs inside the host process: started as a process of its own, its
  // launch holds the page's first AudioContext, made while the page starts, for a few
  // hundred milliseconds, and everything else the page starts waits behind it.
  disableFeature("AudioServiceOutOfProcess");
  // The page's script sources stay as they are: compressed once unused for a while, they
  // are decompressed on the page's main thread when next needed (a garbage collection or a
  // function compiled late), some 20 ms for our bundle, and notes arriving meanwhile wait.
  disableFeature("CompressParkableStrings");
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

QString bootstrapSource(const std::string& key) {
  QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!channelJs.open(QIODevice::ReadOnly)) throw FatalError("qwebchannel.js is missing from the Qt WebChannel module");
  std::string boot(kBootstrapScript);
  auto replace = [&](std::string_view what, const std::string& with) {
    auto pos = boot.find(what);
    if (pos != std::string::npos) boot.replace(pos, what.size(), with);
  };
  replace("__NW_KEY__", nlohmann::json(key).dump());
  replace("__NW_ORIGIN__", nlohmann::json(std::string(kAssetOrigin)).dump());
  return QString::fromUtf8(channelJs.readAll()) + QStringLiteral("\n") + QString::fromStdString(boot);
}
}  // namespace

int Builder::run(Context context, int argc, char** argv) {
  Impl& a = *impl_;
  a.ctx = std::move(context);
  if (!a.ctx.assets) throw FatalError("error while running application: no embedded assets");
  if (a.ctx.config.windows.empty()) throw FatalError("error while running application: no window configured");

  prepareChromiumFlags();
  registerAssetScheme();
  // The identifier as application name puts Qt's own per-user data (the web engine's defaults)
  // in the local app-data folder, beside ours.
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationName(QString::fromStdString(a.ctx.config.identifier));
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(a.ctx.config.productName));
  QCoreApplication::setApplicationVersion(QString::fromStdString(a.ctx.config.version));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);

  // An ending signal closes the window as the user would: the page's close handling runs,
  // then everything below the event loop (plug-ins, MIDI, the profile's flush) as usual.
  if (const int fd = installEndingSignals(); fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &qapp);
    QObject::connect(notifier, &QSocketNotifier::activated, &qapp, [&a, fd] {
      unsigned char drain[16];
      while (read(fd, drain, sizeof drain) > 0) {
      }
      if (a.window && a.window->isVisible())
        a.window->close();
      else
        QCoreApplication::quit();
    });
  }

  // Build: resolve the folders, initialise the plug-ins in registration order.
  try {
    auto paths = resolveAppPaths(a.ctx.config.identifier);
    if (!paths) throw std::runtime_error("cannot resolve the per-user folders: HOME is not set");
    a.appPaths = *paths;
    for (auto& p : a.plugins) {
      for (auto& [name, fn] : a.beforeInit)
        if (name == p->name()) fn(a);
      a.initPlugin(*p);
    }
  } catch (const std::exception& e) {
    throw FatalError(std::string("error while running application: ") + e.what());
  }

  // The profile keeps local storage between runs; Qt's default profile keeps nothing. Its folder
  // is the one Qt derives from the application name, given explicitly so it can never drift:
  // the page's local storage lives there.
  const auto profileDir = a.appPaths.localData / "QtWebEngine" / "notewarden";
  auto* profile = new QWebEngineProfile(QStringLiteral("notewarden"));
  profile->setPersistentStoragePath(QString::fromStdString(profileDir.string()));
  profile->setCachePath(QString::fromStdString((profileDir / "cache").string()));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile->installUrlSchemeHandler(QByteArray(kAssetScheme.data(), kAssetScheme.size()),
                                   new AssetSchemeHandler(a, profile));
  profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

  // The window and its web view.
  const WindowConfig& wc = a.ctx.config.windows.front();
  auto* window = new MainWindow(a, wc);
  a.window = window;
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setWindowTitle(QString::fromStdString(wc.title));
  if (a.ctx.icon.size() == 32 * 32 * 4) {
    QImage img(a.ctx.icon.data(), 32, 32, 32 * 4, QImage::Format_RGBA8888);
    window->setWindowIcon(QIcon(QPixmap::fromImage(img.copy())));
  }
  window->setMinimumSize(wc.minWidth, wc.minHeight);
  window->resize(wc.width, wc.height);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new QWebEngineView(window);
  a.view = view;
  auto* page = new AppPage(profile, view);
  view->setPage(page);
  layout->addWidget(view);

  auto* bridge = new Bridge(
      [&a](const QString& k, const QString& c, const QString& j, double id, const QString& d) { a.dispatch(k, c, j, id, d); },
      nullptr);
  a.bridge = bridge;
  a.emitter.store(bridge, std::memory_order_release);
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("nw_bridge"), bridge);
  page->setWebChannel(channel);
  QObject::connect(page, &QWebEnginePage::loadStarted, page, [&a] { a.resetPage(); });
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                   [&a](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                     a.rendererDied(status, exitCode);
                   });

  QWebEngineScript boot;
  boot.setName(QStringLiteral("notewarden-bootstrap"));
  boot.setSourceCode(bootstrapSource(a.key));
  boot.setInjectionPoint(QWebEngineScript::DocumentCreation);
  boot.setWorldId(QWebEngineScript::MainWorld);
  boot.setRunsOnSubFrames(false);
  page->scripts().insert(boot);

  QUrl start;
  start.setScheme(toQ(kAssetScheme));
  start.setHost(toQ(kAssetHost));
  start.setPath(QStringLiteral("/") + QString::fromStdString(wc.url == "index.html" ? std::string() : wc.url));
  a.startUrl = start;
  page->load(start);
  window->show();

  // The set-up hook runs before any command of the page can be handled.
  std::optional<std::string> setupError;
  try {
    if (a.setupHook) setupError = a.setupHook(a);
  } catch (const std::exception& e) {
    setupError = e.what();
  }
  if (setupError) throw FatalError("Failed to setup app: " + *setupError);

  const int code = qapp.exec();

  for (auto& fn : a.exitHooks) fn(a);
  for (auto it = a.plugins.rbegin(); it != a.plugins.rend(); ++it) (*it)->shutdown();
  a.emitter.store(nullptr, std::memory_order_release);
  // The page must go before its profile, so the profile flushes local storage to disk.
  delete window;
  delete bridge;
  delete profile;
  return code;
}

}  // namespace nw
