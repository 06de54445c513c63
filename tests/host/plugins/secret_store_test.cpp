// The system credential store against a private session bus and keyring daemon of its own,
// so the test never touches the keyring of whoever runs it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

#include "fake_app.h"
#include "plugins/secret_store.h"

extern char** environ;

using nw::plugins::SecretAnswer;
using Status = SecretAnswer::Status;
using namespace std::chrono_literals;

namespace {

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawnWith(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A session bus and an unlocked keyring, both ended with the test.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(const std::filesystem::path& dir) {
    const auto runtime = dir / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string address = "unix:path=" + (runtime / "bus").string();
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    bus_ = spawnWith({"dbus-daemon", "--session", "--nofork", "--address=" + address});
    for (int i = 0; i < 100 && !std::filesystem::exists(runtime / "bus"); ++i) std::this_thread::sleep_for(20ms);
    // Creates and unlocks the login keyring; returns once the daemon is serving. It leaves
    // with the bus.
    if (FILE* unlock = ::popen("gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1", "w")) {
      std::fputs("keyring-password", unlock);
      keyring_ = ::pclose(unlock) == 0;
    }
  }
  ~PrivateKeyring() {
    if (bus_ > 0) {
      ::kill(bus_, SIGCONT);
      ::kill(bus_, SIGTERM);
      ::waitpid(bus_, nullptr, 0);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool started() const { return bus_ > 0 && keyring_; }
  // Every call through the bus then waits for an answer that never comes.
  void freeze() { ::kill(bus_, SIGSTOP); }

 private:
  pid_t bus_ = -1;
  bool keyring_ = false;
};

// Runs the event loop until the store answers (or 10 s pass).
SecretAnswer await(const std::function<void(nw::plugins::SecretStore::Done)>& op) {
  std::optional<SecretAnswer> answer;
  QEventLoop loop;
  op([&](SecretAnswer a) {
    answer = std::move(a);
    loop.quit();
  });
  if (!answer) {
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return answer.value_or(SecretAnswer{Status::Unavailable, {}, "no answer at all"});
}

TEST(SystemSecretStore, KeepsReadsAndRemovesAndGivesUpOnAStoreThatHangs) {
  if (!onPath("dbus-daemon") || !onPath("gnome-keyring-daemon")) GTEST_SKIP() << "no dbus-daemon or gnome-keyring-daemon";
  static int argc = 1;
  static char name[] = "secret_store_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;

  nw::test::TempDir tmp;
  PrivateKeyring keyring(tmp.path());
  ASSERT_TRUE(keyring.started());
  auto store = nw::plugins::makeSystemSecretStore("nw-secret-store-test", 2s);

  auto first = await([&](auto done) { store->read("session", done); });
  EXPECT_EQ(first.status, Status::Missing) << first.error;
  auto written = await([&](auto done) { store->write("session", R"({"token":"t","email":"é@x"})", done); });
  EXPECT_EQ(written.status, Status::Done) << written.error;
  auto read = await([&](auto done) { store->read("session", done); });
  EXPECT_EQ(read.status, Status::Done);
  EXPECT_EQ(read.value, R"({"token":"t","email":"é@x"})");
  EXPECT_EQ(await([&](auto done) { store->remove("session", done); }).status, Status::Done);
  EXPECT_EQ(await([&](auto done) { store->read("session", done); }).status, Status::Missing);

  // A store that stops answering is given up on after the time limit, then not asked again.
  auto quick = nw::plugins::makeSystemSecretStore("nw-secret-store-test", 300ms);
  keyring.freeze();
  const auto t0 = std::chrono::steady_clock::now();
  auto hung = await([&](auto done) { quick->read("session", done); });
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(hung.status, Status::Unavailable);
  EXPECT_LT(waited, 5s);
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(await([&](auto done) { quick->write("session", "x", done); }).status, Status::Unavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 100ms);
}

}  // namespace
