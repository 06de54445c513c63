// One SQLite connection per database, owned by a worker thread of its own.
// Statements reach the worker through a queue and run strictly one at a time,
// so the connection is never touched by two threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/plugin.h"

struct sqlite3;

namespace nw::sql {

// A share of the memory set aside for answers while they are made, for every database and
// statement at once: one answer can be as large as the page may be sent, several together
// no larger than that and a little more. Released when the lease ends.
inline constexpr std::size_t kAnswerMemoryBytes = kMaxLargeAnswerBytes + (std::size_t{32} << 20);
// All the engine's own memory (statements, values, caches, over every connection, those left
// behind included) stays within this; a statement that needs more fails with a clear message.
inline constexpr std::size_t kEngineMemoryBytes = std::size_t{128} << 20;
// The statements waiting in the queues (their text and values) stay within this in all.
inline constexpr std::size_t kQueuedStatementBytes = std::size_t{64} << 20;

class AnswerLease {
 public:
  AnswerLease() = default;
  ~AnswerLease() { release(); }
  AnswerLease(AnswerLease&& o) noexcept : bytes_(std::exchange(o.bytes_, 0)) {}
  AnswerLease& operator=(AnswerLease&& o) noexcept {
    if (this != &o) release(), bytes_ = std::exchange(o.bytes_, 0);
    return *this;
  }
  // Makes the lease `bytes` large; answers false, changing nothing, when the memory set aside
  // for answers has no room for the growth.
  bool resize(std::size_t bytes);
  std::size_t bytes() const { return bytes_; }
  // What every lease holds together now.
  static std::size_t inUse();

 private:
  void release() { resize(0); }
  std::size_t bytes_ = 0;
};

// Result of one statement: JSON text of the answer when ok, else SQLite's error text. The
// lease holds the answer's memory until the outcome has been handed on and is gone.
struct Outcome {
  bool ok = false;
  std::string text;
  AnswerLease lease{};
};

// How long one of the page's statements may run before it is stopped.
inline constexpr auto kStatementTimeLimit = std::chrono::seconds(5);
// How long each write still queued at the program's end may take.
inline constexpr auto kCloseBudget = std::chrono::seconds(1);
// How long the program's end may give the running statement and every queued write together:
// what has not run by then is answered closed. With the grace for a statement stuck in one
// call, the database is closed within 2 s of the end, however much is queued, which leaves the
// window and the web engine the rest of the 4 s the end may take.
inline constexpr auto kCloseTotal = std::chrono::milliseconds(1500);
// How long a statement may keep its connection past its deadline. The engine stops a statement
// only between its steps, and one step (a single function call) can run for minutes: such a
// statement is answered and left to end on its own, and the queue goes on over a new connection.
inline constexpr auto kOverrunGrace = std::chrono::milliseconds(500);
// At the program's end the running statement is stopped; when it has not stopped after this
// long it is left behind, and the queued writes run over a new connection.
inline constexpr auto kCloseGrace = std::chrono::milliseconds(300);
// No single text or blob may be larger than this: it could never be part of an answer.
inline constexpr std::size_t kMaxValueBytes = kMaxLargeAnswerBytes;
// Statements answered at their time limit but still inside one long call, each keeping a thread
// and a core, alive at once over every database. With this many, a further statement stuck
// past its limit keeps its connection, and the page's statements are refused until one ends.
inline constexpr int kMaxLeftBehind = 2;

// What a statement turned out to be once prepared. A read returns rows and changes nothing;
// at a close a read is stopped at once, a write is given the close budget to finish.
enum class Kind : int { unknown, read, write };

// What one statement may take. The defaults set no time limit.
struct Limits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // A select whose answer, as JSON text, grows past this is refused rather than held in memory.
  std::size_t answerBytes = kMaxLargeAnswerBytes;
  // When given, any change of this counter while the statement runs stops it (a close).
  const std::atomic<std::uint64_t>* interrupts = nullptr;
  // The program is ending: a read is not run, since nobody is left to read its answer.
  bool ending = false;
  // When given, told what the statement is as soon as it is prepared.
  std::atomic<Kind>* kind = nullptr;
  // When given, the count of pages ended on the connection, and its value when the statement
  // was taken from the queue: once it moves on, the page that sent the statement has ended, and
  // a wait for a lock or a read stops at once.
  const std::atomic<std::uint64_t>* pageEnds = nullptr;
  std::uint64_t page = 0;
};

// Holds the engine's memory, for every connection of the process, to kEngineMemoryBytes.
// Called by confine(); once is enough.
void limitEngineMemory();

// Keeps a connection inside its own database file: attaching, VACUUM INTO, the FTS3
// tokenizer pointer interface and extension loading are refused; defensive mode is on.
void confine(sqlite3* db);

// Runs one statement and answers [rowsAffected, lastInsertId].
Outcome runExecute(sqlite3* db, std::string_view query, const nlohmann::json& values, const Limits& limits = {});
// Runs one statement and answers its rows as a JSON array of objects keyed by column name.
Outcome runSelect(sqlite3* db, std::string_view query, const nlohmann::json& values, const Limits& limits = {});

class Connection {
 public:
  // A job's work gets the handle (null once closed) and the limits its statement runs under;
  // its outcome goes to the answer, exactly once.
  using Work = std::function<Outcome(sqlite3*, const Limits&)>;
  using Answer = std::function<void(Outcome)>;
  // Told what went wrong that no statement's answer says (a database that cannot be opened again).
  using Report = std::function<void(const std::string&)>;

  // Opens (creating when missing) the database file; throws std::runtime_error on failure.
  explicit Connection(const std::filesystem::path& file, Report report = {});
  // Stops the statement running now (leaving it behind when it does not stop), skips the
  // queued reads, carries out the queued writes that fit in kCloseTotal (the rest are answered
  // closed), then closes the database.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Queues a job for the worker thread. Jobs run in the order they were posted.
  // A job posted after the connection has closed runs at once with a null handle. `bytes` is
  // what the job holds while it waits (its statement's text and values): a job that would take
  // the queues past kQueuedStatementBytes is refused at once with a message. A job is refused
  // the same way while a statement stuck past its limit holds the connection.
  void post(Work work, Answer answer, std::size_t bytes = 0);
  // Lets the queued jobs finish, then closes the database and ends the worker.
  void closeWhenIdle();
  // The page that sent every job posted so far has ended. Its queued jobs are answered without
  // running; its running statement stops when it waits for a lock or reads (a write already
  // under way may finish); a transaction left open is rolled back before any later job runs.
  // Nothing else changes: a statement left behind ends as it would, and a close goes on.
  void endPage();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread supervisor_;
};

}  // namespace nw::sql
