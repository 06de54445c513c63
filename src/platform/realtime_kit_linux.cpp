// The desktop's real-time priority service (RealtimeKit, on the system bus): where a user is
// granted no RLIMIT_RTPRIO, as on most desktops, it is what hands real-time scheduling out.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/realtime.h"

namespace nw::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString kInterface = QStringLiteral("org.freedesktop.RealtimeKit1");
// The service answers at once or not at all: a reader is not held up for longer.
constexpr int kAnswerMs = 1000;

QDBusConnection serviceBus() {
#ifdef NOTEWARDEN_TEST_HOOKS
  // Tests put a stand-in service on a bus of their own.
  if (const char* address = std::getenv("NOTEWARDEN_REALTIME_BUS"))
    return QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("notewarden-realtime"));
#endif
  return QDBusConnection::systemBus();
}

std::optional<qlonglong> property(const QDBusConnection& bus, const QString& name) {
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kInterface << name;
  const QDBusMessage answer = bus.call(get, QDBus::Block, kAnswerMs);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
  bool ok = false;
  const qlonglong value = qvariant_cast<QDBusVariant>(answer.arguments().first()).variant().toLongLong(&ok);
  return ok ? std::optional(value) : std::nullopt;
}

}  // namespace

bool askRealtimeKit(long threadId, int priority) {
  // The bus needs the program's Qt application; without one (a tool, a test) there is none.
  if (!QCoreApplication::instance() || threadId <= 0) return false;
  const QDBusConnection bus = serviceBus();
  if (!bus.isConnected()) return false;
  const auto most = property(bus, QStringLiteral("MaxRealtimePriority"));
  const auto cpuMicros = property(bus, QStringLiteral("RTTimeUSecMax"));
  if (!most || !cpuMicros || *most < 1 || *cpuMicros <= 0) return false;
  // The service grants only to a process whose real-time threads cannot hold a core: each
  // may run at most this long without sleeping. A reader sleeps between notes.
  rlimit cpu{};
  if (::getrlimit(RLIMIT_RTTIME, &cpu) != 0) return false;
  if (cpu.rlim_max == RLIM_INFINITY || cpu.rlim_max > rlim_t(*cpuMicros)) {
    cpu.rlim_cur = cpu.rlim_max = rlim_t(*cpuMicros);
    if (::setrlimit(RLIMIT_RTTIME, &cpu) != 0) return false;
  }
  QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("MakeThreadRealtime"));
  ask << QVariant::fromValue(qulonglong(threadId)) << QVariant::fromValue(uint(std::clamp<qlonglong>(priority, 1, *most)));
  return bus.call(ask, QDBus::Block, kAnswerMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace nw::platform
