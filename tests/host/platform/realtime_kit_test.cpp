// Asking the desktop's real-time service for a thread's priority, against a stand-in for the
// service on a private bus: what it is asked, the CPU-time bound it wants set first, and a
// refusal or a missing service leaving the thread as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/realtime.h"

namespace nw::platform {

class StandInKit : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  Q_PROPERTY(int MaxRealtimePriority READ maxRealtimePriority)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ rtTimeUSecMax)

 public:
  int maxRealtimePriority() const { return 5; }
  qlonglong rtTimeUSecMax() const { return 200000; }
  bool refuse = false;
  qulonglong askedThread = 0;
  uint askedPriority = 0;

 public Q_SLOTS:
  void MakeThreadRealtime(qulonglong thread, uint priority) {
    askedThread = thread;
    askedPriority = priority;
    if (refuse) sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Operation not permitted"));
  }
};

namespace {

// A bus of the test's own, gone with the test.
struct PrivateBus {
  pid_t pid = -1;
  std::string address;
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    char line[512];
    ssize_t n = 0;
    std::size_t got = 0;
    while (got < sizeof line - 1 && (n = ::read(out[0], line + got, 1)) == 1 && line[got] != '\n') ++got;
    ::close(out[0]);
    address.assign(line, got);
  }
  ~PrivateBus() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Runs `ask` on a thread of its own while this thread answers for the stand-in.
bool askFromReader(long* threadId, int priority) {
  std::atomic<int> result{-1};
  std::thread reader([&] {
    *threadId = long(::gettid());
    result = askRealtimeKit(*threadId, priority) ? 1 : 0;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (result < 0 && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  reader.join();
  return result == 1;
}

TEST(RealtimeKit, AsksForTheThreadAtMostWhatTheServiceGivesAfterBoundingCpuTime) {
  PrivateBus bus;
  if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  ::setenv("NOTEWARDEN_REALTIME_BUS", bus.address.c_str(), 1);
  int argc = 1;
  char name[] = "realtime_kit_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  // No service on the bus: no answer, nothing changed.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_RTTIME, &before), 0);
  long thread = 0;
  EXPECT_FALSE(askFromReader(&thread, kReaderRealtimePriority));
  rlimit after{};
  ::getrlimit(RLIMIT_RTTIME, &after);
  EXPECT_EQ(after.rlim_max, before.rlim_max);

  QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("stand-in"));
  ASSERT_TRUE(service.isConnected());
  StandInKit kit;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &kit,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")));

  // Granted: the asking thread, capped at the service's most, with the CPU bound set.
  EXPECT_TRUE(askFromReader(&thread, kReaderRealtimePriority));
  EXPECT_EQ(kit.askedThread, qulonglong(thread));
  EXPECT_EQ(kit.askedPriority, 5u);
  ::getrlimit(RLIMIT_RTTIME, &after);
  EXPECT_EQ(after.rlim_max, rlim_t(200000));
  EXPECT_EQ(after.rlim_cur, rlim_t(200000));

  // Refused: answered false.
  kit.refuse = true;
  EXPECT_FALSE(askFromReader(&thread, 3));
  EXPECT_EQ(kit.askedPriority, 3u);
  ::unsetenv("NOTEWARDEN_REALTIME_BUS");
}

}  // namespace
}  // namespace nw::platform

#include "realtime_kit_test.moc"
