// The one object the page talks to over the web channel. Text in, text out: payloads are
// JSON text so that key order and 64-bit integers survive.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>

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
  PostedSignal(double callId, bool ok, QString json, QString bodyToken)
      : QEvent(kind()), isReply(true), callId(callId), ok(ok), json(std::move(json)), bodyToken(std::move(bodyToken)) {}
  bool isReply;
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
  using Handler = std::function<void(const QString& key, const QString& command, const QString& argsJson, double callId)>;
  explicit Bridge(Handler handler, QObject* parent = nullptr) : QObject(parent), handler_(std::move(handler)) {}

 public Q_SLOTS:
  void invoke(const QString& key, const QString& command, const QString& argsJson, double callId) {
    handler_(key, command, argsJson, callId);
  }

  // Thread-safe: queues the signal for the bridge's thread.
  void post(PostedSignal* s) { QCoreApplication::postEvent(this, s, Qt::HighEventPriority); }

  bool event(QEvent* e) override {
    if (e->type() != PostedSignal::kind()) return QObject::event(e);
    auto* s = static_cast<PostedSignal*>(e);
    if (s->isReply)
      Q_EMIT reply(s->callId, s->ok, s->json, s->bodyToken);
    else if (!s->wakeNs)
      Q_EMIT event(s->name, s->json);
    else {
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
};

}  // namespace nw
