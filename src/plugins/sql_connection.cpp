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
#include <cstdint>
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

// Watches one statement run: stops it at its deadline, or when the connection's interrupt
// counter moves (a close), and remembers which of the two it was.
class Watch {
 public:
  Watch(sqlite3* db, const Limits& limits)
      : db_(db), limits_(limits), startInterrupts_(limits.interrupts ? limits.interrupts->load() : 0) {
    sqlite3_progress_handler(db_, 1000, &Watch::onProgress, this);
  }
  ~Watch() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The error of a failed step: ours when the watch stopped it, else SQLite's own.
  std::string error() const {
    if (closed_ || (limits_.interrupts && limits_.interrupts->load() != startInterrupts_)) return kStopped;
    if (late_) return kTooLong;
    return errorText(db_);
  }

 private:
  static int onProgress(void* self) {
    auto* w = static_cast<Watch*>(self);
    if (w->limits_.interrupts && w->limits_.interrupts->load() != w->startInterrupts_) return w->closed_ = true, 1;
    if (std::chrono::steady_clock::now() >= w->limits_.deadline) return w->late_ = true, 1;
    return 0;
  }

  sqlite3* db_;
  const Limits& limits_;
  const std::uint64_t startInterrupts_;
  bool closed_ = false;
  bool late_ = false;
};

// Finalizes on every path out of a statement run.
struct Stmt {
  sqlite3_stmt* p = nullptr;
  ~Stmt() { sqlite3_finalize(p); }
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

void confine(sqlite3* db) {
  sqlite3_set_authorizer(db, authorize, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // Defensive: no writable schema, no writes to shadow tables, nothing that can corrupt the file.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

Outcome runExecute(sqlite3* db, std::string_view query, const nlohmann::json& values, const Limits& limits) {
  Watch watch(db, limits);
  Stmt stmt;
  std::string error;
  if (!prepare(db, query, values, stmt, error)) return {false, std::move(error)};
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
  // both the copies and the pages touched close to the answer's own size.
  std::string out = "[";
  out.reserve(1 << 20);
  bool first = true;
  int rc;
  while ((rc = sqlite3_step(stmt.p)) == SQLITE_ROW) {
    if (out.size() > limits.answerBytes)
      return {false, "the answer is larger than " + std::to_string(limits.answerBytes >> 20) +
                         " MB and was refused: ask for fewer rows"};
    if (out.capacity() - out.size() < (64 << 10))
      out.reserve(std::max(out.capacity(), std::min(out.capacity() * 8, limits.answerBytes + (1 << 20))));
    if (!first) out += ',';
    first = false;
    if (n == 0) out += '{';
    for (int c = 0; c < n; ++c) {
      out += keys[static_cast<size_t>(c)];
      switch (sqlite3_column_type(stmt.p, c)) {
        case SQLITE_INTEGER:
          appendInt(out, sqlite3_column_int64(stmt.p, c));
          break;
        case SQLITE_FLOAT:
          appendDouble(out, sqlite3_column_double(stmt.p, c));
          break;
        case SQLITE_TEXT: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt.p, c));
          appendJsonString(out, std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt.p, c))));
          break;
        }
        case SQLITE_BLOB: {
          const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.p, c));
          const int len = sqlite3_column_bytes(stmt.p, c);
          out += '[';
          for (int b = 0; b < len; ++b) {
            if (b) out += ',';
            appendInt(out, p[b]);
          }
          out += ']';
          break;
        }
        default:
          out += "null";
      }
    }
    out += '}';
  }
  if (rc != SQLITE_DONE) return {false, watch.error()};
  out += ']';
  if (out.size() < (64 << 10)) out.shrink_to_fit();  // small answers give back the reserve
  return {true, std::move(out)};
}

Connection::Connection(const std::filesystem::path& file) {
  // The history is the player's own: the file is private, and SQLite gives its journal and
  // WAL files the database file's permissions.
  if (const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    fchmod(fd, 0600);
    ::close(fd);
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) chmod((file.string() + suffix).c_str(), 0600);
  const int rc = sqlite3_open_v2(file.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("unable to open database " + file.string() + ": " + why);
  }
  // Another process holding the file briefly (a backup tool, a second instance)
  // should delay a statement, not fail it at once.
  sqlite3_busy_timeout(db_, 5000);
  // Write-ahead logging with normal syncing: a finished run is written without a disk
  // sync per statement, and the file stays consistent even if the program is killed.
  // A file that is not a database refuses these; its statements then fail on their own.
  // Set before the confinement, which no longer lets the page change them.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  confine(db_);
  worker_ = std::thread([this] { loop(); });
}

Connection::~Connection() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    closeDeadline_ = std::chrono::steady_clock::now() + kCloseBudget;
    // Stops the statement running now; those still queued start afterwards and keep the budget.
    ++interrupts_;
    if (db_ && !closed_) sqlite3_interrupt(db_);
  }
  cv_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void Connection::closeWhenIdle() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
}

void Connection::post(Job job) {
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      jobs_.push_back(std::move(job));
      cv_.notify_one();
      return;
    }
  }
  job(nullptr, Limits{});
}

void Connection::loop() {
  ThreadGuard guard("sql-worker");
  for (;;) {
    Job job;
    Limits limits;
    limits.interrupts = &interrupts_;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) {  // stopping, and everything queued has run
        sqlite3_close_v2(db_);
        db_ = nullptr;
        closed_ = true;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
      limits.deadline = std::min(std::chrono::steady_clock::now() + kStatementTimeLimit, closeDeadline_);
    }
    job(db_, limits);
  }
}

}  // namespace nw::sql
