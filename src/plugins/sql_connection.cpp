#include "plugins/sql_connection.h"

#include "base/thread_guard.h"
#include "plugins/json_text.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <limits>
#include <stdexcept>
#include <vector>

namespace nw::sql {
namespace {

void appendInt(std::string& out, long long v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendDouble(std::string& out, double v) {
  // JSON has no infinities; SQLite never returns NaN (it stores it as NULL).
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
  out.append(buf, res.ptr);
}

std::string errorText(sqlite3* db) { return sqlite3_errmsg(db); }

// The page writes the SQL, so nothing it sends may reach past this one database file:
// no other files attached (nor written by VACUUM INTO, which attaches its target), and
// no function that hands out or takes native pointers or loads code.
// Pragmas the program itself uses; every other one (temp_store_directory, which writes files
// anywhere, among them) is refused.
bool allowedPragma(const char* name) {
  if (!name) return false;
  for (const char* ok : {"user_version", "table_info", "database_list"})
    if (sqlite3_stricmp(name, ok) == 0) return true;
  return false;
}

int authorize(void*, int action, const char* first, const char* detail, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      return allowedPragma(first) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (detail && (sqlite3_stricmp(detail, "fts3_tokenizer") == 0 || sqlite3_stricmp(detail, "load_extension") == 0))
        return SQLITE_DENY;
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

constexpr const char* kTooLong = "statement took too long and was stopped";
constexpr const char* kStopped = "database closed";
constexpr const char* kPageEnded = "the page that sent this statement has ended";
constexpr const char* kHeld =
    "too many statements stopped for taking too long are still running: this one was refused; try again once one "
    "has ended";
// How long a statement waits for a lock another connection holds (a backup tool, a second
// instance, a write left behind), at most, and never past its own deadline.
constexpr auto kBusyWait = std::chrono::seconds(5);
// Room kept past an answer's cap: a value is checked against the cap once for each piece written.
constexpr std::size_t kSlack = std::size_t{1} << 20;

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

std::string answerTooLarge(std::size_t cap) {
  return "the answer is larger than " + megabytes(cap) + " and was refused: ask for fewer rows or smaller values";
}

std::string answersBusy() {
  return "the answers being made now already take the " + megabytes(kAnswerMemoryBytes) +
         " set aside for them: this one was refused; try again once they have been read";
}

std::string queueFull() {
  return "the statements waiting to run already take the " + megabytes(kQueuedStatementBytes) +
         " set aside for them: this one was refused; try again once they have run";
}

std::atomic<std::size_t> gAnswerBytes{0};
std::atomic<std::size_t> gQueuedBytes{0};
// Statements left behind in one long call whose thread has not ended yet, over every connection.
std::atomic<int> gLeftBehind{0};

// Finalizes on every path out of a statement run.
struct Stmt {
  sqlite3_stmt* p = nullptr;
  ~Stmt() { sqlite3_finalize(p); }
};

// Watches one statement run: stops it at its deadline, or when the connection's interrupt
// counter moves (a close: a read at once, a write once it has had the close budget), and
// remembers which of the two it was. A wait for a lock ends by the same rules.
class Watch {
 public:
  Watch(sqlite3* db, const Limits& limits)
      : db_(db), limits_(limits), startInterrupts_(limits.interrupts ? limits.interrupts->load() : 0) {
    sqlite3_progress_handler(db_, 1000, &Watch::onProgress, this);
    sqlite3_busy_handler(db_, &Watch::onBusy, this);
  }
  ~Watch() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_busy_timeout(db_, static_cast<int>(std::chrono::milliseconds(kBusyWait).count()));
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Called once the statement is prepared, before its first step.
  void classify(const Stmt& stmt) {
    read_ = stmt.p && sqlite3_stmt_readonly(stmt.p) && sqlite3_column_count(stmt.p) > 0;
    if (limits_.kind) limits_.kind->store(read_ ? Kind::read : Kind::write);
  }
  bool read() const { return read_; }

  // The error of a failed step: ours when the watch stopped it, else SQLite's own.
  std::string error() const {
    if (ended_) return kPageEnded;
    if (closed_ || (sqlite3_errcode(db_) == SQLITE_INTERRUPT && interrupted())) return kStopped;
    if (late_) return kTooLong;
    if (sqlite3_errcode(db_) == SQLITE_TOOBIG)
      return "a text or blob larger than " + megabytes(kMaxValueBytes) + " was refused";
    if (sqlite3_errcode(db_) == SQLITE_NOMEM)
      return "the statement needed more than the " + megabytes(kEngineMemoryBytes) +
             " the database may use in all, and was stopped";
    return errorText(db_);
  }

 private:
  bool interrupted() const { return limits_.interrupts && limits_.interrupts->load() != startInterrupts_; }
  bool pageEnded() const { return limits_.pageEnds && limits_.pageEnds->load() != limits_.page; }

  // Whether the statement must stop now, remembering why.
  bool stopNow(std::chrono::steady_clock::time_point now) {
    if (read_ && pageEnded()) return ended_ = true;
    if (interrupted()) {
      if (closeSeen_ == std::chrono::steady_clock::time_point{}) closeSeen_ = now;
      if (read_ || now - closeSeen_ >= kCloseBudget) return closed_ = true;
    }
    if (now >= limits_.deadline) return late_ = true;
    return false;
  }

  static int onProgress(void* self) { return static_cast<Watch*>(self)->stopNow(std::chrono::steady_clock::now()); }

  // Waits for a lock in short sleeps. Giving up reports SQLite's own "database is locked".
  static int onBusy(void* self, int count) {
    auto* w = static_cast<Watch*>(self);
    // Nobody waits for the statement of a page that has ended: a BEGIN let through later would
    // hold the connection in a transaction no page ends.
    if (w->pageEnded()) {
      w->ended_ = true;
      return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) w->busySince_ = now;
    auto until = std::min(w->limits_.deadline, w->busySince_ + kBusyWait);
    if (w->interrupted()) {  // a close: a read stops at once, a write waits within its close budget
      if (w->read_) return 0;
      if (w->closeSeen_ == std::chrono::steady_clock::time_point{}) w->closeSeen_ = now;
      until = std::min(until, w->closeSeen_ + kCloseBudget);
    }
    if (now >= until) return 0;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    return 1;
  }

  sqlite3* db_;
  const Limits& limits_;
  const std::uint64_t startInterrupts_;
  bool read_ = false;
  std::chrono::steady_clock::time_point closeSeen_{};
  std::chrono::steady_clock::time_point busySince_{};
  bool closed_ = false;
  bool late_ = false;
  bool ended_ = false;
};

// Prepares exactly one statement and binds the values. On failure returns the error text.
bool prepare(sqlite3* db, std::string_view query, const nlohmann::json& values, Stmt& stmt,
             std::string& error) {
  if (!values.is_null() && !values.is_array()) {
    error = "values must be a list";
    return false;
  }
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &stmt.p, &tail) != SQLITE_OK) {
    error = errorText(db);
    return false;
  }
  // Anything after the first statement other than blanks and comments is refused:
  // running only part of what the caller wrote would report a misleading success.
  const char* end = query.data() + query.size();
  if (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
    const bool more = rc != SQLITE_OK || next != nullptr;
    sqlite3_finalize(next);
    if (more) {
      error = "only one SQL statement per call is allowed";
      return false;
    }
  }
  if (!stmt.p) return true;  // blanks or comments only: nothing to run

  const int expected = sqlite3_bind_parameter_count(stmt.p);
  const int given = values.is_array() ? static_cast<int>(values.size()) : 0;
  if (given != expected) {
    error = "the statement takes " + std::to_string(expected) + " value" + (expected == 1 ? "" : "s") +
            " but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return false;
  }
  for (int i = 0; i < given; ++i) {
    const auto& v = values[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    const int idx = i + 1;
    switch (v.type()) {
      case nlohmann::json::value_t::null:
        rc = sqlite3_bind_null(stmt.p, idx);
        break;
      case nlohmann::json::value_t::boolean:
        rc = sqlite3_bind_int(stmt.p, idx, v.get<bool>() ? 1 : 0);
        break;
      case nlohmann::json::value_t::number_integer:
        rc = sqlite3_bind_int64(stmt.p, idx, v.get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        // Beyond 64-bit signed range SQLite itself keeps such numbers as REAL.
        rc = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? sqlite3_bind_int64(stmt.p, idx, static_cast<std::int64_t>(u))
                 : sqlite3_bind_double(stmt.p, idx, static_cast<double>(u));
        break;
      }
      case nlohmann::json::value_t::number_float:
        rc = sqlite3_bind_double(stmt.p, idx, v.get<double>());
        break;
      case nlohmann::json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(stmt.p, idx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case nlohmann::json::value_t::binary: {
        const auto& b = v.get_binary();
        rc = sqlite3_bind_blob64(stmt.p, idx, b.data(), b.size(), SQLITE_TRANSIENT);
        break;
      }
      default: {  // lists and objects are stored as their JSON text
        const auto text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        rc = sqlite3_bind_text64(stmt.p, idx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) {
      error = errorText(db);
      return false;
    }
  }
  return true;
}

}  // namespace

bool AnswerLease::resize(std::size_t bytes) {
  if (bytes <= bytes_) {
    gAnswerBytes -= bytes_ - bytes;
    bytes_ = bytes;
    return true;
  }
  const std::size_t more = bytes - bytes_;
  std::size_t used = gAnswerBytes.load();
  do {
    if (used + more > kAnswerMemoryBytes) return false;
  } while (!gAnswerBytes.compare_exchange_weak(used, used + more));
  bytes_ = bytes;
  return true;
}

std::size_t AnswerLease::inUse() { return gAnswerBytes.load(); }

void limitEngineMemory() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_hard_heap_limit64(static_cast<sqlite3_int64>(kEngineMemoryBytes)); });
}

void confine(sqlite3* db) {
  limitEngineMemory();
  sqlite3_set_authorizer(db, authorize, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // Defensive: no writable schema, no writes to shadow tables, nothing that can corrupt the file.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // No text or blob larger than an answer may hold: none is ever built, in memory or in the file.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxValueBytes));
}

Outcome runExecute(sqlite3* db, std::string_view query, const nlohmann::json& values, const Limits& limits) {
  Watch watch(db, limits);
  Stmt stmt;
  std::string error;
  if (!prepare(db, query, values, stmt, error)) return {false, std::move(error)};
  watch.classify(stmt);
  // At the program's end a read is not run: its answer has no reader.
  if (limits.ending && watch.read()) return {false, kStopped};
  sqlite3_int64 affected = 0;
  if (stmt.p) {
    const auto before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return {false, watch.error()};
    // sqlite3_changes keeps the count of the last statement that changed rows, so
    // ask for it only when this one did: an ignored insert or a CREATE reports 0.
    if (sqlite3_total_changes64(db) != before) affected = sqlite3_changes64(db);
  }
  std::string out = "[";
  appendInt(out, affected);
  out += ',';
  appendInt(out, sqlite3_last_insert_rowid(db));
  out += ']';
  return {true, std::move(out)};
}

Outcome runSelect(sqlite3* db, std::string_view query, const nlohmann::json& values, const Limits& limits) {
  Watch watch(db, limits);
  Stmt stmt;
  std::string error;
  if (!prepare(db, query, values, stmt, error)) return {false, std::move(error)};
  if (!stmt.p) return {true, "[]"};
  watch.classify(stmt);
  if (limits.ending && watch.read()) return {false, kStopped};

  const int n = sqlite3_column_count(stmt.p);
  // Keys are the same for every row: escape them once, with their separators.
  std::vector<std::string> keys(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    auto& k = keys[static_cast<size_t>(c)];
    k = c == 0 ? "{" : ",";
    const char* name = sqlite3_column_name(stmt.p, c);
    appendJsonString(k, name ? name : "");
    k += ':';
  }
  // Touching fresh memory, not copying, is what costs here: reserved but unwritten
  // pages cost nothing, so reserve generously and grow in large steps, which keeps
  // both the copies and the pages touched close to the answer's own size. Every byte
  // reserved is taken from the memory set aside for all answers first.
  const std::size_t cap = limits.answerBytes;
  AnswerLease lease;
  std::string out;
  enum class Room { ok, tooLarge, busy };
  // Room for `extra` more bytes, at most up to just past the cap. A large value's room is made
  // before it is written: letting the text double its way up would hold two copies of it at
  // the end, both paid for.
  auto room = [&](std::size_t extra) {
    if (out.capacity() - out.size() >= extra) return Room::ok;
    const std::size_t need = out.size() + extra;
    if (need > cap + kSlack) return Room::tooLarge;
    const std::size_t generous = std::max(need, std::min(std::max<std::size_t>(out.capacity(), 1 << 17) * 8, cap + kSlack));
    for (const std::size_t want : {generous, need}) {
      if (lease.resize(want)) {
        out.reserve(want);
        return Room::ok;
      }
    }
    return Room::busy;
  };
  auto refusal = [&](Room r) { return Outcome{false, r == Room::busy ? answersBusy() : answerTooLarge(cap)}; };
  if (auto r = room(1 << 20); r != Room::ok) return refusal(r);
  out = "[";
  bool first = true;
  int rc;
  while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
    if (auto r = room(2); r != Room::ok) return refusal(r);
    if (!first) out += ',';
    first = false;
    if (n == 0) out += '{';
    for (int c = 0; c < n; ++c) {
      const auto& key = keys[static_cast<size_t>(c)];
      if (out.size() + key.size() > cap) return refusal(Room::tooLarge);
      if (auto r = room(key.size() + 32); r != Room::ok) return refusal(r);
      out += key;
      // The size is held to the cap while a value is written, not only between rows: one value
      // can be far larger than the cap once written out. Nothing larger is fetched at all.
      switch (sqlite3_column_type(stmt.p, c)) {
        case SQLITE_INTEGER:
          appendInt(out, sqlite3_column_int64(stmt.p, c));
          break;
        case SQLITE_FLOAT:
          appendDouble(out, sqlite3_column_double(stmt.p, c));
          break;
        case SQLITE_TEXT: {
          // Asking for the length first keeps the text as it is stored (no conversion).
          const auto len = static_cast<size_t>(sqlite3_column_bytes(stmt.p, c));
          if (out.size() + len + 2 > cap) return refusal(Room::tooLarge);
          if (auto r = room(std::min(6 * len + 2, cap + kSlack - out.size())); r != Room::ok) return refusal(r);
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt.p, c));
          if (!appendJsonStringWithin(out, std::string_view(p ? p : "", len), cap)) return refusal(Room::tooLarge);
          break;
        }
        case SQLITE_BLOB: {
          // A blob is written as a list of numbers, two to four bytes each: its length alone
          // tells whether it can fit, before it is ever made (a zeroblob costs nothing until then).
          const auto len = static_cast<size_t>(sqlite3_column_bytes(stmt.p, c));
          if (out.size() + 2 * len + 1 > cap) return refusal(Room::tooLarge);
          if (auto r = room(std::min(4 * len + 2, cap + kSlack - out.size())); r != Room::ok) return refusal(r);
          const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.p, c));
          out += '[';
          for (size_t b = 0; b < len; ++b) {
            if (b) out += ',';
            appendInt(out, p[b]);
            if ((b & 0xFFFF) == 0xFFFF && out.size() > cap) return refusal(Room::tooLarge);
          }
          out += ']';
          break;
        }
        default:
          out += "null";
      }
    }
    if (auto r = room(2); r != Room::ok) return refusal(r);
    out += '}';
    if (out.size() + 1 > cap) return refusal(Room::tooLarge);
  }
  if (rc != SQLITE_DONE) return {false, watch.error()};
  out += ']';
  if (out.size() < (64 << 10)) {  // small answers give back the reserve
    out.shrink_to_fit();
    lease.resize(out.capacity());
  }
  return {true, std::move(out), std::move(lease)};
}

namespace {

// Opens (creating when missing) the database file, set up and confined; throws on failure.
sqlite3* openDatabase(const std::filesystem::path& file) {
  // The history is the player's own: the file is private, and SQLite gives its journal and
  // WAL files the database file's permissions.
  if (const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    fchmod(fd, 0600);
    ::close(fd);
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) chmod((file.string() + suffix).c_str(), 0600);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw std::runtime_error("unable to open database " + file.string() + ": " + why);
  }
  // Another process holding the file briefly (a backup tool, a second instance)
  // should delay a statement, not fail it at once.
  sqlite3_busy_timeout(db, 5000);
  // Write-ahead logging with normal syncing: a finished run is written without a disk
  // sync per statement, and the file stays consistent even if the program is killed.
  // A file that is not a database refuses these; its statements then fail on their own.
  // Set before the confinement, which no longer lets the page change them.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  confine(db);
  return db;
}

// The answer of one job, given exactly once: by its worker, or by the supervisor when the
// worker is left behind.
class Pending {
 public:
  explicit Pending(Connection::Answer answer) : answer_(std::move(answer)) {}
  void give(Outcome outcome) {
    if (!given_.exchange(true)) answer_(std::move(outcome));
  }

 private:
  Connection::Answer answer_;
  std::atomic<bool> given_{false};
};

struct Job {
  Connection::Work work;
  Connection::Answer answer;
  std::size_t bytes = 0;  // held in gQueuedBytes while it waits
};

using Clock = std::chrono::steady_clock;

}  // namespace

// Shared by the connection, its supervisor and its workers: a worker left behind in a long
// call keeps it alive until that call ends, whatever became of the connection meanwhile.
struct Connection::State {
  std::filesystem::path file;
  Report report;
  std::mutex mu;
  std::condition_variable work;   // wakes the worker
  std::condition_variable watch;  // wakes the supervisor
  std::deque<Job> jobs;
  bool stopping = false;  // run what is queued, then close
  bool ending = false;    // the program's end: reads are skipped, each write gets the close budget
  Clock::time_point closeBy = Clock::time_point::max();  // at the end: nothing more runs after this
  bool closed = false;
  std::atomic<std::uint64_t> interrupts{0};
  std::atomic<Kind> runningKind{Kind::unknown};
  // Pages ended so far, and whether a transaction one of them left open is still to be rolled
  // back: before any later job runs.
  std::atomic<std::uint64_t> pageEnds{0};
  bool rollbackDue = false;
  // The worker serving the queue: its number (a worker left behind sees it change), its
  // handle, and the job it runs with the time at which it is left behind.
  std::uint64_t generation = 0;
  sqlite3* db = nullptr;
  std::shared_ptr<Pending> running;
  Clock::time_point giveUpAt;
  // The running statement is past its limit and already answered, but stays: as many as may
  // be are left behind already. The page's statements are refused meanwhile.
  bool held = false;
  // A database that could not be opened again: why, and when it is tried next.
  std::string openFailure;
  Clock::time_point nextOpenTry{};
  Clock::time_point lastReported{};

  static void serve(std::shared_ptr<State> s, std::uint64_t generation, sqlite3* db);
  static void supervise(std::shared_ptr<State> s, std::thread worker);
  // Opens the database again after a statement was left behind with the old handle. A failure
  // is reported (at most once a minute while it lasts) and tried again with a later statement.
  sqlite3* reopen();
  // Takes every queued job out, to be answered outside the lock.
  std::deque<Job> takeQueue();
};

sqlite3* Connection::State::reopen() {
  std::string failure;
  sqlite3* db = nullptr;
  try {
    db = openDatabase(file);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  const auto now = Clock::now();
  std::string message;
  {
    std::lock_guard lock(mu);
    if (db) {
      if (!openFailure.empty()) message = "the database " + file.filename().string() + " was opened again";
      openFailure.clear();
    } else {
      nextOpenTry = now + std::chrono::seconds(1);
      if (openFailure.empty() || now - lastReported >= std::chrono::minutes(1)) {
        message = "the database could not be opened again after a statement was left behind (" + failure +
                  "); it is tried again with the next statement";
        lastReported = now;
      }
      openFailure = failure;
    }
  }
  if (!message.empty() && report) report(message);
  return db;
}

std::deque<Job> Connection::State::takeQueue() {
  std::deque<Job> taken;
  taken.swap(jobs);
  for (const auto& j : taken) gQueuedBytes -= j.bytes;
  return taken;
}

void Connection::State::serve(std::shared_ptr<State> s, std::uint64_t generation, sqlite3* db) {
  ThreadGuard guard("sql-worker");
  bool leftBehind = false;
  std::unique_lock lock(s->mu);
  for (;;) {
    s->work.wait(lock, [&] { return s->stopping || s->rollbackDue || !s->jobs.empty(); });
    if (s->rollbackDue) {
      s->rollbackDue = false;
      if (db) {
        lock.unlock();
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        lock.lock();
      }
      continue;
    }
    if (s->jobs.empty()) {  // stopping, and everything queued has run
      s->db = nullptr;
      s->closed = true;
      s->watch.notify_all();
      break;
    }
    Job job = std::move(s->jobs.front());
    s->jobs.pop_front();
    gQueuedBytes -= job.bytes;
    auto now = Clock::now();
    // Past the end's budget nothing more runs.
    if (s->ending && now >= s->closeBy) {
      lock.unlock();
      job.answer({false, kStopped});
      lock.lock();
      continue;
    }
    // The handle could not be opened again after a statement was left behind: try once more.
    if (!db && !s->openFailure.empty()) {
      if (now >= s->nextOpenTry) {
        lock.unlock();
        db = s->reopen();
        lock.lock();
        s->db = db;
        now = Clock::now();
      }
      if (!db) {
        const std::string why = "the database could not be opened: " + s->openFailure;
        lock.unlock();
        job.answer({false, why});
        lock.lock();
        continue;
      }
    }
    Limits limits;
    limits.interrupts = &s->interrupts;
    limits.ending = s->ending;
    limits.kind = &s->runningKind;
    limits.pageEnds = &s->pageEnds;
    limits.page = s->pageEnds.load();
    s->runningKind = Kind::unknown;
    limits.deadline = s->ending ? std::min(now + kCloseBudget, s->closeBy) : now + kStatementTimeLimit;
    auto pending = std::make_shared<Pending>(std::move(job.answer));
    s->running = pending;
    s->giveUpAt = limits.deadline + kOverrunGrace;
    s->watch.notify_all();
    lock.unlock();
    Outcome out = job.work(db, limits);
    job = {};
    lock.lock();
    if (s->generation != generation) {  // left behind: the job was answered, the queue moved on
      leftBehind = true;
      break;
    }
    s->running.reset();
    s->held = false;
    lock.unlock();
    pending->give(std::move(out));
    out = {};
    lock.lock();
  }
  lock.unlock();
  sqlite3_close_v2(db);
  if (leftBehind) --gLeftBehind;
}

void Connection::State::supervise(std::shared_ptr<State> s, std::thread worker) {
  ThreadGuard guard("sql-supervisor");
  std::unique_lock lock(s->mu);
  while (!s->closed) {
    if (!s->running) {
      s->watch.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    if (now < s->giveUpAt) {
      s->watch.wait_until(lock, s->giveUpAt);
      continue;
    }
    // The running statement is stuck in one long step that no interrupt reaches.
    const bool ending = s->ending;
    if (!ending && gLeftBehind.load() >= kMaxLeftBehind) {
      // As many as may be are left behind already: this one is answered and keeps its
      // connection, and the page's statements are refused until one of them ends.
      if (!s->held) {
        s->held = true;
        auto stuck = s->running;
        auto refused = s->takeQueue();
        lock.unlock();
        stuck->give({false, kTooLong});
        for (auto& job : refused) job.answer({false, kHeld});
        lock.lock();
      } else {
        s->watch.wait_for(lock, std::chrono::milliseconds(50));
      }
      continue;
    }
    // Answer it, leave its worker and handle to end on their own, and serve the queue over a
    // new handle: a read left behind blocks nobody (write-ahead log); a write holds the file
    // until it ends.
    auto stuck = std::move(s->running);
    const auto generation = ++s->generation;
    s->db = nullptr;
    s->held = false;
    ++gLeftBehind;
    worker.detach();
    // At the end, once its budget is spent, nothing more runs: the queue is answered closed.
    const bool reopen = !(ending && now >= s->closeBy);
    std::deque<Job> closing;
    if (!reopen) {
      closing = s->takeQueue();
      s->closed = true;
    }
    lock.unlock();
    stuck->give({false, ending ? kStopped : kTooLong});
    for (auto& job : closing) job.answer({false, kStopped});
    sqlite3* db = reopen ? s->reopen() : nullptr;
    lock.lock();
    if (!reopen) break;
    s->db = db;
    worker = std::thread(&State::serve, s, generation, db);
  }
  lock.unlock();
  if (worker.joinable()) worker.join();
}

Connection::Connection(const std::filesystem::path& file, Report report) : state_(std::make_shared<State>()) {
  state_->file = file;
  state_->report = std::move(report);
  state_->db = openDatabase(file);
  std::thread worker(&State::serve, state_, 0, state_->db);
  supervisor_ = std::thread(&State::supervise, state_, std::move(worker));
}

Connection::~Connection() {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
    s.ending = true;
    const auto now = Clock::now();
    s.closeBy = now + kCloseTotal;
    // Stops the statement running now, a write once it has had the close budget; the queued
    // writes start afterwards, each with the budget of its own, and all within the end's
    // budget. One that does not stop in time is left behind.
    ++s.interrupts;
    const bool read = s.runningKind == Kind::read;
    if (read && s.db) sqlite3_interrupt(s.db);
    if (s.running)
      s.giveUpAt = std::min(s.giveUpAt, now + (read ? Clock::duration(kCloseGrace) : Clock::duration(kCloseBudget + kOverrunGrace)));
  }
  s.work.notify_all();
  s.watch.notify_all();
  if (supervisor_.joinable()) supervisor_.join();
}

void Connection::closeWhenIdle() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->work.notify_all();
}

void Connection::endPage() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    ++state_->pageEnds;
    state_->rollbackDue = true;
    dropped = state_->takeQueue();
  }
  state_->work.notify_all();
  for (auto& job : dropped) job.answer({false, kPageEnded});
}

void Connection::post(Work work, Answer answer, std::size_t bytes) {
  std::string refusal;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->closed) {
      if (state_->held) {
        refusal = kHeld;
      } else {
        std::size_t used = gQueuedBytes.load();
        do {
          if (used + bytes > kQueuedStatementBytes) break;
        } while (!gQueuedBytes.compare_exchange_weak(used, used + bytes));
        if (used + bytes > kQueuedStatementBytes) {
          refusal = queueFull();
        } else {
          state_->jobs.push_back({std::move(work), std::move(answer), bytes});
          state_->work.notify_all();
          return;
        }
      }
    }
  }
  if (!refusal.empty()) return answer({false, refusal});
  answer(work(nullptr, Limits{}));
}

}  // namespace nw::sql
