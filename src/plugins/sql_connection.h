// One SQLite connection per database, owned by a worker thread of its own.
// Statements reach the worker through a queue and run strictly one at a time,
// so the connection is never touched by two threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/plugin.h"

struct sqlite3;

namespace nw::sql {

// Result of one statement: JSON text of the answer when ok, else SQLite's error text.
struct Outcome {
  bool ok = false;
  std::string text;
};

// How long one of the page's statements may run before it is stopped.
inline constexpr auto kStatementTimeLimit = std::chrono::seconds(5);
// How long the statements still queued at the program's end may take in all.
inline constexpr auto kCloseBudget = std::chrono::seconds(1);

// What one statement may take. The defaults set no time limit.
struct Limits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // A select whose answer grows past this is refused rather than held in memory.
  std::size_t answerBytes = kMaxLargeAnswerBytes;
  // When given, any change of this counter while the statement runs stops it (a close).
  const std::atomic<std::uint64_t>* interrupts = nullptr;
};

// Keeps a connection inside its own database file: attaching, VACUUM INTO, the FTS3
// tokenizer pointer interface and extension loading are refused; defensive mode is on.
void confine(sqlite3* db);

// Runs one statement and answers [rowsAffected, lastInsertId].
Outcome runExecute(sqlite3* db, std::string_view query, const nlohmann::json& values, const Limits& limits = {});
// Runs one statement and answers its rows as a JSON array of objects keyed by column name.
Outcome runSelect(sqlite3* db, std::string_view query, const nlohmann::json& values, const Limits& limits = {});

class Connection {
 public:
  // A job gets the handle (null once closed) and the limits its statement runs under.
  using Job = std::function<void(sqlite3*, const Limits&)>;

  // Opens (creating when missing) the database file; throws std::runtime_error on failure.
  explicit Connection(const std::filesystem::path& file);
  // Stops the statement running now, gives the queued jobs the close budget, then closes
  // the database: the program's end never waits behind a runaway statement.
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
  std::chrono::steady_clock::time_point closeDeadline_ = std::chrono::steady_clock::time_point::max();
  std::atomic<std::uint64_t> interrupts_{0};
  bool closed_ = false;
  std::thread worker_;
};

}  // namespace nw::sql
