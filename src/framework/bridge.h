// The one object the page talks to over the web channel. Text in, text out: payloads are
// JSON text so that key order and 64-bit integers survive.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

#include "base/delivery_trace.h"

namespace nw {

// An event or a reply posted from another thread. Posted at high priority so that a note
// played on the MIDI thread does not wait behind ordinary queued work of the main thread.
class PostedSignal final : public QEvent {
 public:
  static QEvent::Type kind() {
    static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
  }
  PostedSignal(QString name, QString json) : QEvent(kind()), isReply(false), name(std::move(name)), json(std::move(json)) {}
  PostedSignal(std::uint64_t page, double callId, bool ok, QString json, QString bodyToken)
      : QEvent(kind()),
        isReply(true),
        page(page),
        callId(callId),
        ok(ok),
        json(std::move(json)),
        bodyToken(std::move(bodyToken)) {}
  bool isReply;
  std::uint64_t page = 0;  // of a reply: the page that asked
  double callId = 0;
  bool ok = false;
  QString name;
  QString json;
  QString bodyToken;
  // Stamped by the test build for events sent from a driver thread (0 otherwise).
  std::int64_t wakeNs = 0;
  std::int64_t postedNs = 0;
};

class Bridge : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QString& key, const QString& command, const QString& argsJson, double callId,
                                     const QString& document)>;
  explicit Bridge(Handler handler, QObject* parent = nullptr) : QObject(parent), handler_(std::move(handler)) {}

 public Q_SLOTS:
  // `document` is the calling document's own mark, drawn by the bootstrap script.
  void invoke(const QString& key, const QString& command, const QString& argsJson, double callId, const QString& document) {
    handler_(key, command, argsJson, callId, document);
  }

  // Thread-safe: queues the signal for the bridge's thread.
  void post(PostedSignal* s) { QCoreApplication::postEvent(this, s, Qt::HighEventPriority); }

  // The page answers go to: the count of pages ended so far. A page's call ids start again at 1,
  // so an answer to a page that has ended would settle another call of the next one.
  std::uint64_t page() const { return page_.load(); }
  void endPage() { ++page_; }

  bool event(QEvent* e) override {
    if (e->type() != PostedSignal::kind()) return QObject::event(e);
    auto* s = static_cast<PostedSignal*>(e);
    if (s->isReply) {
      if (s->page == page_.load()) Q_EMIT reply(s->callId, s->ok, s->json, s->bodyToken);
    } else if (!s->wakeNs) {
      Q_EMIT event(s->name, s->json);
    } else {
      const std::int64_t taken = trace::monotonicNs();
      Q_EMIT event(s->name, s->json);
      trace::record({s->name.toStdString(), s->wakeNs, s->postedNs, taken, trace::monotonicNs()});
    }
    return true;
  }

 Q_SIGNALS:
  // A large answer comes with an empty `json` and a `bodyToken`: the page then reads the JSON
  // text once from the asset scheme, which moves bytes far faster than the channel does.
  void reply(double callId, bool ok, const QString& json, const QString& bodyToken);
  void event(const QString& name, const QString& payloadJson);

 private:
  Handler handler_;
  std::atomic<std::uint64_t> page_{0};
};

}  // namespace nw
