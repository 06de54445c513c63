// One SQLite connection per database, owned by a worker thread of its own.
// Statements reach the worker through a queue and run strictly one at a time,
// so the connection is never touched by two threads at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace nw::sql {

// Result of one statement: JSON text of the answer when ok, else SQLite's error text.
struct Outcome {
  bool ok = false;
  std::string text;
};

// Keeps a connection inside its own database file: attaching, VACUUM INTO, the FTS3
// tokenizer pointer interface and extension loading are refused; defensive mode is on.
void confine(sqlite3* db);

// Runs one statement and answers [rowsAffected, lastInsertId].
Outcome runExecute(sqlite3* db, std::string_view query, const nlohmann::json& values);
// Runs one statement and answers its rows as a JSON array of objects keyed by column name.
Outcome runSelect(sqlite3* db, std::string_view query, const nlohmann::json& values);

class Connection {
 public:
  using Job = std::function<void(sqlite3*)>;

  // Opens (creating when missing) the database file; throws std::runtime_error on failure.
  explicit Connection(const std::filesystem::path& file);
  // Runs every queued job, then closes the database.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Queues a job for the worker thread. Jobs run in the order they were posted.
  // A job posted after the connection has closed runs at once with a null handle.
  void post(Job job);
  // Lets the queued jobs finish, then closes the database and ends the worker.
  void closeWhenIdle();

 private:
  void loop();

  sqlite3* db_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool closed_ = false;
  std::thread worker_;
};

}  // namespace nw::sql
