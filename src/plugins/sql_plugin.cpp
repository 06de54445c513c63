// The "sql" plug-in: the databases named in its preload list, opened when the
// plug-in initialises, each behind a worker thread of its own.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "plugins/plugins.h"
#include "plugins/sql_connection.h"

namespace nw::plugins {
namespace {

constexpr const char* kDefaultPreload = "sqlite:notewarden.db";
constexpr std::string_view kScheme = "sqlite:";

// What a statement holds while it waits in the queue: its text and its values.
std::size_t heldBytes(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      return 32 + v.get_ref<const std::string&>().size();
    case nlohmann::json::value_t::binary:
      return 32 + v.get_binary().size();
    case nlohmann::json::value_t::array: {
      std::size_t n = 32;
      for (const auto& item : v) n += heldBytes(item);
      return n;
    }
    case nlohmann::json::value_t::object: {
      std::size_t n = 32;
      for (const auto& [key, item] : v.items()) n += key.size() + heldBytes(item);
      return n;
    }
    default:
      return 16;
  }
}

// "sqlite:<file>" names a file in the app-data folder; anything that could leave
// that folder is refused (the preload list is configuration, but stay strict).
std::filesystem::path databaseFile(const std::filesystem::path& folder, const std::string& name) {
  if (name.rfind(kScheme, 0) != 0) throw std::runtime_error("unsupported database address: " + name);
  const std::filesystem::path file(name.substr(kScheme.size()));
  if (file.empty() || file.is_absolute() || file.has_parent_path() || file == "." || file == "..")
    throw std::runtime_error("unsupported database address: " + name);
  return folder / file;
}

class SqlPlugin final : public Plugin {
 public:
  ~SqlPlugin() override { shutdown(); }
  std::string name() const override { return "sql"; }

  void initialize(AppHandle& app, const nlohmann::json& config) override {
    std::vector<std::string> preload{kDefaultPreload};
    if (config.is_object() && config.contains("preload")) {
      preload.clear();
      for (const auto& entry : config.at("preload")) preload.push_back(entry.get<std::string>());
    }
    const auto folder = app.paths().appData;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::runtime_error("unable to create " + folder.string() + ": " + ec.message());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    std::lock_guard lock(mu_);
    for (const auto& name : preload) {
      if (connections_.count(name)) continue;
      connections_.emplace(name, std::make_shared<sql::Connection>(databaseFile(folder, name), [&app](const std::string& m) {
                             app.log(LogLevel::Warn, "sql", m);
                           }));
    }
  }

  bool handle(AppHandle&, const CommandRequest& req, Responder respond) override {
    const bool isExecute = req.command == "execute";
    if (isExecute || req.command == "select") {
      std::string error;
      auto conn = connectionFor(req.args, error);
      if (!conn) {
        respond.reject(error);
        return true;
      }
      const auto& q = req.args.contains("query") ? req.args.at("query") : nlohmann::json();
      if (!q.is_string()) {
        respond.reject("missing query: the statement text must be given as `query`");
        return true;
      }
      nlohmann::json values = req.args.contains("values") ? req.args.at("values") : nlohmann::json::array();
      const std::size_t bytes = q.get_ref<const std::string&>().size() + heldBytes(values);
      conn->post(
          [isExecute, query = q.get<std::string>(), values = std::move(values)](sqlite3* db, const sql::Limits& limits) {
            if (!db) return sql::Outcome{false, "database closed"};
            return isExecute ? sql::runExecute(db, query, values, limits) : sql::runSelect(db, query, values, limits);
          },
          [respond](sql::Outcome out) {
            if (out.ok)
              respond.resolve(std::move(out.text));
            else
              respond.reject(out.text);
          },
          bytes);
      return true;
    }
    if (req.command == "close") {
      close(req.args, respond);
      return true;
    }
    return false;
  }

  // A transaction spans separate statements of one page: what an ended page left running, queued
  // or open on any connection is let go before the next page's first statement.
  void pageEnded(AppHandle&) override {
    std::vector<std::shared_ptr<sql::Connection>> all;
    {
      std::lock_guard lock(mu_);
      for (auto& [name, conn] : connections_) all.push_back(conn);
      all.insert(all.end(), retired_.begin(), retired_.end());
    }
    for (auto& conn : all) conn->endPage();
  }

  void shutdown() override {
    std::map<std::string, std::shared_ptr<sql::Connection>> open;
    std::vector<std::shared_ptr<sql::Connection>> retired;
    {
      std::lock_guard lock(mu_);
      open.swap(connections_);
      retired.swap(retired_);
    }
    // Destroying a connection stops its running statement, skips the queued reads, carries
    // out the queued writes, then closes it.
  }

 private:
  std::shared_ptr<sql::Connection> connectionFor(const nlohmann::json& args, std::string& error) {
    const auto db = args.is_object() && args.contains("db") ? args.at("db") : nlohmann::json();
    if (!db.is_string()) {
      error = "missing db: the database must be given as `db`";
      return nullptr;
    }
    std::lock_guard lock(mu_);
    auto it = connections_.find(db.get<std::string>());
    if (it == connections_.end()) {
      error = db.get<std::string>() + " not loaded";
      return nullptr;
    }
    return it->second;
  }

  // Closes the named database, or every one when none is named; answers whether
  // anything was open. The connection finishes its queued statements first.
  void close(const nlohmann::json& args, const Responder& respond) {
    std::vector<std::shared_ptr<sql::Connection>> closing;
    {
      std::lock_guard lock(mu_);
      if (args.is_object() && args.contains("db") && !args.at("db").is_null()) {
        if (!args.at("db").is_string()) {
          respond.reject("db must be a text");
          return;
        }
        auto it = connections_.find(args.at("db").get<std::string>());
        if (it != connections_.end()) {
          closing.push_back(it->second);
          connections_.erase(it);
        }
      } else {
        for (auto& [name, conn] : connections_) closing.push_back(conn);
        connections_.clear();
      }
      // Joining a worker here could block the caller behind a long statement, so
      // closed connections are kept until shutdown; their databases close now.
      retired_.insert(retired_.end(), closing.begin(), closing.end());
    }
    if (closing.empty()) {
      respond.resolve("false");
      return;
    }
    auto remaining = std::make_shared<std::atomic<size_t>>(closing.size());
    for (auto& conn : closing) {
      conn->post([](sqlite3*, const sql::Limits&) { return sql::Outcome{true, {}}; },
                 [remaining, respond](sql::Outcome) {
                   if (--*remaining == 0) respond.resolve("true");
                 });
      conn->closeWhenIdle();
    }
  }

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<sql::Connection>> connections_;
  std::vector<std::shared_ptr<sql::Connection>> retired_;
};

}  // namespace

std::unique_ptr<Plugin> makeSqlPlugin() { return std::make_unique<SqlPlugin>(); }

}  // namespace nw::plugins
