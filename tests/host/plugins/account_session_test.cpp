#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "fake_app.h"
#include "plugins/account_session.h"

using nlohmann::json;
using nw::plugins::SecretAnswer;
using Status = SecretAnswer::Status;

namespace {

// A credential store in memory. It answers at once, or holds its answers until `flush()`
// (as a real store answers later, from the event loop).
class FakeStore : public nw::plugins::SecretStore {
 public:
  bool available = true;
  bool deferred = false;
  std::map<std::string, std::string> entries;

  void read(const std::string& key, Done done) override {
    answer(std::move(done), [this, key] {
      if (!available) return SecretAnswer{Status::Unavailable, {}, "no bus"};
      auto it = entries.find(key);
      return it == entries.end() ? SecretAnswer{Status::Missing, {}, {}} : SecretAnswer{Status::Done, it->second, {}};
    });
  }
  void write(const std::string& key, const std::string& value, Done done) override {
    answer(std::move(done), [this, key, value] {
      if (!available) return SecretAnswer{Status::Unavailable, {}, "no bus"};
      entries[key] = value;
      return SecretAnswer{Status::Done, {}, {}};
    });
  }
  void remove(const std::string& key, Done done) override {
    answer(std::move(done), [this, key] {
      if (!available) return SecretAnswer{Status::Unavailable, {}, "no bus"};
      return entries.erase(key) ? SecretAnswer{Status::Done, {}, {}} : SecretAnswer{Status::Missing, {}, {}};
    });
  }
  void flush() {
    while (!pending_.empty()) {
      auto f = std::move(pending_.front());
      pending_.erase(pending_.begin());
      f();
    }
  }

 private:
  void answer(Done done, std::function<SecretAnswer()> work) {
    auto go = [done = std::move(done), work = std::move(work)] { done(work()); };
    deferred ? pending_.push_back(go) : go();
  }
  std::vector<std::function<void()>> pending_;
};

struct Fixture {
  nw::test::TempDir tmp;
  nw::test::FakeApp app{tmp.path()};
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  nw::plugins::AccountSessions sessions;
  explicit Fixture(bool withStore = true) : sessions(withStore ? store : nullptr) {}

  nw::test::Answer run(const std::string& command, json args = json::object()) {
    nw::test::Call call;
    EXPECT_TRUE(sessions.handle(app, {command, std::move(args), "main"}, call.responder()));
    return call.get();
  }
  std::filesystem::path file() const { return nw::plugins::accountSessionFile(app.paths()); }
  void writeFile(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  std::string logs() const {
    std::string all;
    for (const auto& r : app.logs) all += r.message + "\n";
    return all;
  }
};

json saveArgs(const std::string& token, json email = "a@b.c") { return {{"session", {{"token", token}, {"email", email}}}}; }

// No credential store (or one that does not answer): a file only the user can read.
TEST(AccountSession, WithoutACredentialStoreKeptInAnOwnerOnlyFile) {
  for (bool storeMissing : {true, false}) {
    SCOPED_TRACE(storeMissing ? "no store" : "store unavailable");
    Fixture f(!storeMissing);
    f.store->available = false;
    EXPECT_EQ(f.run("account_session_load").json, "null");
    EXPECT_FALSE(f.run("account_session_save", {{"session", {{"token", ""}}}}).ok);
    ASSERT_TRUE(f.run("account_session_save", saveArgs("t0k", 5)).ok);
    struct stat st {};
    ASSERT_EQ(::stat(f.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(json::parse(f.run("account_session_load").json), json({{"token", "t0k"}, {"email", nullptr}}));
    ASSERT_TRUE(f.run("account_session_clear").ok);
    EXPECT_EQ(f.run("account_session_load").json, "null");
    // No file, or (where a store might still hold a session) the sign-out mark alone.
    if (std::filesystem::exists(f.file())) {
      std::ifstream in(f.file());
      EXPECT_EQ(json::parse(in), json({{"signedOut", true}}));
    }
    EXPECT_EQ(f.logs().find("t0k"), std::string::npos);
    nw::test::Call other;
    EXPECT_FALSE(f.sessions.handle(f.app, {"list_midi_inputs", json::object(), "main"}, other.responder()));
  }
}

TEST(AccountSession, KeptInTheCredentialStoreAndNowhereElse) {
  Fixture f;
  f.writeFile(R"({"token":"stale","email":null})");  // a copy from a run without the store
  ASSERT_TRUE(f.run("account_session_save", saveArgs("s3cret")).ok);
  EXPECT_FALSE(std::filesystem::exists(f.file()));
  EXPECT_EQ(json::parse(f.store->entries.at("account-session")), json({{"token", "s3cret"}, {"email", "a@b.c"}}));
  EXPECT_EQ(json::parse(f.run("account_session_load").json), json({{"token", "s3cret"}, {"email", "a@b.c"}}));
  ASSERT_TRUE(f.run("account_session_clear").ok);
  EXPECT_TRUE(f.store->entries.empty());
  EXPECT_EQ(f.run("account_session_load").json, "null");
  EXPECT_NE(f.logs().find("credential store"), std::string::npos);
  EXPECT_EQ(f.logs().find("s3cret"), std::string::npos);
}

// A session in the file from an earlier run moves into the store once the store answers;
// the file goes only when the store has it. Unreadable store entries count as none.
TEST(AccountSession, FileSessionMovesIntoTheStore) {
  struct Case {
    const char* name;
    bool storeTakesIt;
    const char* inStore;
  };
  for (const Case& c : {Case{"moved", true, nullptr}, Case{"store refuses the write", false, nullptr},
                        Case{"store holds garbage", true, "{not json"}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.inStore) f.store->entries["account-session"] = c.inStore;
    f.writeFile(R"({"token":"old","email":"o@p.q"})");
    if (!c.storeTakesIt) {
      // Reads answer, writes fail: as a keyring that is there but locked.
      struct HalfStore : FakeStore {
        void write(const std::string&, const std::string&, Done done) override { done({Status::Unavailable, {}, "locked"}); }
      };
      f.sessions = nw::plugins::AccountSessions(std::make_shared<HalfStore>());
    }
    EXPECT_EQ(json::parse(f.run("account_session_load").json), json({{"token", "old"}, {"email", "o@p.q"}}));
    EXPECT_EQ(std::filesystem::exists(f.file()), !c.storeTakesIt);
    if (c.storeTakesIt) EXPECT_EQ(json::parse(f.store->entries.at("account-session"))["token"], "old");
    EXPECT_EQ(json::parse(f.run("account_session_load").json)["token"], "old");
  }
}

// Runs when the store was away: what the file took then is newer than the store's entry,
// a sign-in as much as a sign-out, and is carried into the store once it answers again.
TEST(AccountSession, WhatTheFileTookWhileTheStoreWasAwayWins) {
  Fixture f;
  ASSERT_TRUE(f.run("account_session_save", saveArgs("first")).ok);
  f.store->available = false;
  ASSERT_TRUE(f.run("account_session_save", saveArgs("second")).ok);
  f.store->available = true;
  EXPECT_EQ(json::parse(f.run("account_session_load").json)["token"], "second");
  EXPECT_EQ(json::parse(f.store->entries.at("account-session"))["token"], "second");
  EXPECT_FALSE(std::filesystem::exists(f.file()));

  f.store->available = false;
  ASSERT_TRUE(f.run("account_session_clear").ok);
  EXPECT_EQ(f.run("account_session_load").json, "null");
  f.store->available = true;
  EXPECT_EQ(f.run("account_session_load").json, "null");
  EXPECT_TRUE(f.store->entries.empty());
  EXPECT_FALSE(std::filesystem::exists(f.file()));
}

// Commands answer in the order they came, even when the store answers later.
TEST(AccountSession, SignOutRightAfterSignInEndsSignedOut) {
  Fixture f;
  f.store->deferred = true;
  std::vector<std::string> order;
  auto send = [&](const std::string& command, json args) {
    f.sessions.handle(f.app, {command, std::move(args), "main"},
                      nw::Responder([&order, command](bool ok, std::string) { order.push_back(command + (ok ? "" : " failed")); }));
  };
  send("account_session_save", saveArgs("t1"));
  send("account_session_clear", json::object());
  send("account_session_load", json::object());
  EXPECT_TRUE(order.empty());
  f.store->flush();
  f.store->flush();
  f.store->flush();
  EXPECT_EQ(order, (std::vector<std::string>{"account_session_save", "account_session_clear", "account_session_load"}));
  EXPECT_TRUE(f.store->entries.empty());
  f.store->deferred = false;
  EXPECT_EQ(f.run("account_session_load").json, "null");
}

}  // namespace
