// The account session (bearer token and e-mail) kept by the host, never in the web view's
// storage, the database or the log: in the system's credential store where one answers,
// else in a file only the user can read.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "framework/plugin.h"
#include "plugins/secret_store.h"

namespace nw::plugins {

// The fallback file, in the configuration folder.
std::filesystem::path accountSessionFile(const AppPaths& paths);

// The program's own commands "account_session_load" (the stored {token, email} or null),
// "account_session_save" ({session: {token, email}}) and "account_session_clear".
// Commands run one after another in the order they came, so a sign-out straight after a
// sign-in ends signed out. Without a credential store (null, or one that fails) the file
// is used. What the file took while the store was away is newer than the store's entry and
// is carried into the store once it answers: a session is moved there, and a sign-out the
// store missed (kept in the file as a mark without a token) removes the store's entry.
class AccountSessions {
 public:
  explicit AccountSessions(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}
  // Returns false for any other command.
  bool handle(AppHandle& app, const CommandRequest& req, const Responder& respond);

 private:
  using Step = std::function<void(std::function<void()> next)>;
  void enqueue(Step step);
  void runNext();
  void load(AppHandle& app, const Responder& respond, std::function<void()> next);
  void save(AppHandle& app, std::string text, const Responder& respond, std::function<void()> next);
  void clear(AppHandle& app, const Responder& respond, std::function<void()> next);
  void noteStore(AppHandle& app, const SecretAnswer& answer);

  std::shared_ptr<SecretStore> store_;
  std::deque<Step> queue_;
  bool busy_ = false;
  int reported_ = -1;  // the last kind of store logged: 0 the file, 1 the credential store
};

}  // namespace nw::plugins
