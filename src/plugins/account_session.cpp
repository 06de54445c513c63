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

// A session is a non-empty text token and an e-mail that is a text or null.
std::optional<json> normalize(const json& v) {
  if (!v.is_object() || !v.contains("token") || !v.at("token").is_string() || v.at("token").get_ref<const std::string&>().empty())
    return std::nullopt;
  json email = v.contains("email") && v.at("email").is_string() ? v.at("email") : json(nullptr);
  return json{{"token", v.at("token")}, {"email", email}};
}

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

}  // namespace

std::filesystem::path accountSessionFile(const AppPaths& paths) { return paths.appData / "account-session.json"; }

bool handleAccountSessionCommand(AppHandle& app, const CommandRequest& req, const Responder& respond) {
  const auto file = accountSessionFile(app.paths());
  if (req.command == "account_session_load") {
    std::ifstream in(file, std::ios::binary);
    if (!in) return respond.resolveNull(), true;
    std::stringstream text;
    text << in.rdbuf();
    auto session = normalize(json::parse(text.str(), nullptr, false));
    // Anything unreadable counts as signed out.
    if (!session) return respond.resolveNull(), true;
    return respond.resolve(session->dump()), true;
  }
  if (req.command == "account_session_save") {
    auto session = req.args.is_object() && req.args.contains("session") ? normalize(req.args.at("session")) : std::nullopt;
    if (!session) return respond.reject("session must have a non-empty text token"), true;
    std::string error;
    if (!writePrivate(file, session->dump(), error)) return respond.reject(error), true;
    return respond.resolveNull(), true;
  }
  if (req.command == "account_session_clear") {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) return respond.reject("cannot remove the account session: " + ec.message()), true;
    return respond.resolveNull(), true;
  }
  return false;
}

}  // namespace nw::plugins
