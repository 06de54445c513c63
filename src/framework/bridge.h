// The one object the page talks to over the web channel. Text in, text out: payloads are
// JSON text so that key order and 64-bit integers survive.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace nw {

class Bridge : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QString& key, const QString& command, const QString& argsJson, double callId)>;
  explicit Bridge(Handler handler, QObject* parent = nullptr) : QObject(parent), handler_(std::move(handler)) {}

 public Q_SLOTS:
  void invoke(const QString& key, const QString& command, const QString& argsJson, double callId) {
    handler_(key, command, argsJson, callId);
  }

 Q_SIGNALS:
  void reply(double callId, bool ok, const QString& json);
  void event(const QString& name, const QString& payloadJson);

 private:
  Handler handler_;
};

}  // namespace nw
