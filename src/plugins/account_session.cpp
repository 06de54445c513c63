#include "plugins/account_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace nw::plugins {
namespace {

using nlohmann::json;

constexpr const char* kKey = "account-session";

// A session is a non-empty text token and an e-mail that is a text or null.
std::optional<json> normalize(const json& v) {
  if (!v.is_object() || !v.contains("token") || !v.at("token").is_string() || v.at("token").get_ref<const std::string&>().empty())
    return std::nullopt;
  json email = v.contains("email") && v.at("email").is_string() ? v.at("email") : json(nullptr);
  return json{{"token", v.at("token")}, {"email", email}};
}

std::optional<json> parseSession(const std::string& text) { return normalize(json::parse(text, nullptr, false)); }

json readFileJson(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json(nullptr);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

// Anything unreadable counts as signed out.
std::optional<json> readFile(const std::filesystem::path& file) { return normalize(readFileJson(file)); }

// What the file holds after a sign-out that the credential store could not take: the entry
// the store still has is removed once the store answers again.
const json kSignedOut = {{"signedOut", true}};
bool isSignedOutMark(const json& v) { return v == kSignedOut; }

// Written to a temporary file created with owner-only permissions, then renamed over the
// target, so the token is never readable by others, not even for a moment.
bool writePrivate(const std::filesystem::path& target, const std::string& bytes, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  const std::filesystem::path tmp = target.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = std::string("cannot write the account session: ") + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    error = std::string("cannot write the account session: ") + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool removeFile(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) error = "cannot remove the account session: " + ec.message();
  return !ec;
}

}  // namespace

std::filesystem::path accountSessionFile(const AppPaths& paths) { return paths.appData / "account-session.json"; }

bool AccountSessions::handle(AppHandle& app, const CommandRequest& req, const Responder& respond) {
  if (req.command == "account_session_load") {
    enqueue([this, &app, respond](auto next) { load(app, respond, std::move(next)); });
    return true;
  }
  if (req.command == "account_session_save") {
    auto session = req.args.is_object() && req.args.contains("session") ? normalize(req.args.at("session")) : std::nullopt;
    if (!session) return respond.reject("session must have a non-empty text token"), true;
    enqueue([this, &app, respond, text = session->dump()](auto next) { save(app, text, respond, std::move(next)); });
    return true;
  }
  if (req.command == "account_session_clear") {
    enqueue([this, &app, respond](auto next) { clear(app, respond, std::move(next)); });
    return true;
  }
  return false;
}

void AccountSessions::enqueue(Step step) {
  queue_.push_back(std::move(step));
  if (!busy_) runNext();
}

void AccountSessions::runNext() {
  // A loop rather than recursion: a store that answers at once must not grow the stack.
  while (!queue_.empty() && !busy_) {
    busy_ = true;
    Step step = std::move(queue_.front());
    queue_.pop_front();
    auto finished = std::make_shared<bool>(false);
    auto inside = std::make_shared<bool>(true);
    step([this, finished, inside] {
      *finished = true;
      busy_ = false;
      if (!*inside) runNext();
    });
    *inside = false;
    if (!*finished) return;  // answers later; its next() carries on
  }
}

void AccountSessions::noteStore(AppHandle& app, const SecretAnswer& answer) {
  const int kind = answer.status == SecretAnswer::Status::Unavailable ? 0 : 1;
  if (kind == reported_) return;
  reported_ = kind;
  if (kind == 1)
    app.log(LogLevel::Info, "account", "The account session is kept in the system's credential store.");
  else
    app.log(LogLevel::Warn, "account",
            "No credential store answered (" + (answer.error.empty() ? std::string("none configured") : answer.error) +
                "); the account session is kept in a file only this user can read.");
}

void AccountSessions::load(AppHandle& app, const Responder& respond, std::function<void()> next) {
  const auto file = accountSessionFile(app.paths());
  auto fromFile = [respond, file] {
    auto s = readFile(file);
    s ? respond.resolve(s->dump()) : respond.resolveNull();
  };
  if (!store_) return fromFile(), next();
  store_->read(kKey, [this, &app, respond, file, fromFile, next](SecretAnswer a) {
    noteStore(app, a);
    if (a.status == SecretAnswer::Status::Unavailable) return fromFile(), next();
    // The file is written only while the store fails, and goes whenever the store takes a
    // change, so whatever it holds is newer than the store's entry: a session kept by an
    // earlier run without a credential store, or a sign-out the store missed. It moves into
    // the store, and the file goes only once the store has it.
    const json held = readFileJson(file);
    auto dropFileIf = [file, next](bool ok) {
      std::string ignored;
      if (ok) removeFile(file, ignored);
      next();
    };
    if (auto legacy = normalize(held)) {
      respond.resolve(legacy->dump());
      return store_->write(kKey, legacy->dump(), [dropFileIf](SecretAnswer w) { dropFileIf(w.status == SecretAnswer::Status::Done); });
    }
    if (isSignedOutMark(held)) {
      respond.resolveNull();
      return store_->remove(kKey, [dropFileIf](SecretAnswer r) { dropFileIf(r.status != SecretAnswer::Status::Unavailable); });
    }
    auto s = a.status == SecretAnswer::Status::Done ? parseSession(a.value) : std::nullopt;
    s ? respond.resolve(s->dump()) : respond.resolveNull();
    next();
  });
}

void AccountSessions::save(AppHandle& app, std::string text, const Responder& respond, std::function<void()> next) {
  const auto file = accountSessionFile(app.paths());
  auto toFile = [respond, file, text] {
    std::string error;
    writePrivate(file, text, error) ? respond.resolveNull() : respond.reject(error);
  };
  if (!store_) return toFile(), next();
  store_->write(kKey, text, [this, &app, respond, file, toFile, next](SecretAnswer a) {
    noteStore(app, a);
    if (a.status == SecretAnswer::Status::Done) {
      // No stale copy left behind in the file.
      std::string ignored;
      removeFile(file, ignored);
      respond.resolveNull();
    } else {
      toFile();
    }
    next();
  });
}

void AccountSessions::clear(AppHandle& app, const Responder& respond, std::function<void()> next) {
  const auto file = accountSessionFile(app.paths());
  auto removed = [respond, file] {
    std::string error;
    removeFile(file, error) ? respond.resolveNull() : respond.reject(error);
  };
  if (!store_) return removed(), next();
  store_->remove(kKey, [this, &app, respond, file, removed, next](SecretAnswer a) {
    noteStore(app, a);
    if (a.status != SecretAnswer::Status::Unavailable) {
      removed();
    } else {
      // The store may still hold a session from an earlier run: the file remembers the
      // sign-out until the store can take it.
      std::string error;
      writePrivate(file, kSignedOut.dump(), error) ? respond.resolveNull() : respond.reject(error);
    }
    next();
  });
}

}  // namespace nw::plugins
