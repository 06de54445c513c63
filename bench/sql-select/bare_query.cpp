// The C++ half of the sql-select benchmark: the same SELECT run straight through
// SQLite (every column read, nothing built), and through the plug-in's row writer
// (the JSON text that crosses the bridge). Prints one JSON line of medians in ms.
//
//   nw_bench_sql_select <database> [query] [runs]
//   nw_bench_sql_select --create <database> [rows]   fills table bench_rows
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/sql_connection.h"

namespace {

// Used when no query argument is given; it reads all five columns of the table that --create
// fills.
constexpr const char* kQuery = "SELECT id, name, score, note, tag FROM bench_rows";

// One statement, so the page half can send the very same text.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS bench_rows (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score REAL NOT NULL, "
    "note INTEGER NOT NULL, tag TEXT)";
// One INSERT numbers i from 1 to the bound count. For i = 3 it writes 'session-3', 1.11, note 24
// and a NULL tag, since 3 % 3 == 0. Notes range from 21 to 108, and one row in three has no tag.
constexpr const char* kFill =
    "INSERT INTO bench_rows (id, name, score, note, tag) "
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
    "SELECT i, 'session-' || i, i * 0.37, 21 + i % 88, CASE WHEN i % 3 = 0 THEN NULL ELSE 'treble' END FROM n";

// Converts a steady_clock span to fractional milliseconds.
double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts a copy and returns the element at size / 2: the upper middle value for an even count.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Prints the step that failed with SQLite's message when a handle exists, and returns 1 for main
// to return.
int fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "cannot open");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --create opens with sqlite3_open, which creates the file if needed, makes the table and fills
  // it with the given row count (100000 by default). The count is passed as the one bound
  // parameter of kFill.
  if (argc >= 3 && std::string(argv[1]) == "--create") {
    const long rows = argc >= 4 ? std::atol(argv[3]) : 100000;
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) return fail(db, "open");
    if (sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(db, "create");
    auto out = nw::sql::runExecute(db, kFill, nlohmann::json::array({rows}));
    // The comma operator prints and then yields 1 as the exit code.
    if (!out.ok) return std::fprintf(stderr, "fill: %s\n", out.text.c_str()), 1;
    sqlite3_close(db);
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <database> [query] [runs] | --create <database> [rows]\n", argv[0]);
    return 2;
  }
  // The default query is kQuery, and the default is 7 runs; a run count that atoi reads as 0 or
  // less becomes 1.
  const std::string query = argc >= 3 ? argv[2] : kQuery;
  const int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 7;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return fail(db, "open");

  std::vector<double> bare, json;
  long rows = 0;
  size_t bytes = 0;
  // Each run times the bare pass and then runSelect over the same query on the same read-only
  // connection, so both medians cover equal run counts.
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return fail(db, "prepare");
    rows = 0;
    long long sink = 0;
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < n; ++c) {
        // NULL columns fall to default and are not read.
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER: sink += sqlite3_column_int64(stmt, c); break;
          case SQLITE_FLOAT: sink += static_cast<long long>(sqlite3_column_double(stmt, c)); break;
          case SQLITE_TEXT:
          case SQLITE_BLOB:
            (void)sqlite3_column_text(stmt, c);
            // Called after sqlite3_column_text, the byte count is that of the text form, which is
            // what a text reader would pay for.
            sink += sqlite3_column_bytes(stmt, c);
            break;
          default: break;
        }
      }
    }
    sqlite3_finalize(stmt);
    bare.push_back(ms(std::chrono::steady_clock::now() - t0));
    if (sink == 42) std::puts("");  // keep the reads

    const auto t1 = std::chrono::steady_clock::now();
    // An empty parameter array, since the query is run unbound; the time covers producing the
    // whole JSON text.
    auto out = nw::sql::runSelect(db, query, nlohmann::json::array());
    json.push_back(ms(std::chrono::steady_clock::now() - t1));
    if (!out.ok) return std::fprintf(stderr, "select: %s\n", out.text.c_str()), 1;
    // jsonBytes reports the answer's size from the last run.
    bytes = out.text.size();
  }
  sqlite3_close(db);
  // The JSON line holds the last run's row count, both medians, the last answer's size and the run
  // count.
  std::printf("{\"rows\":%ld,\"bareMs\":%.3f,\"rowJsonMs\":%.3f,\"jsonBytes\":%zu,\"runs\":%d}\n", rows, median(bare),
              median(json), bytes, runs);
  return 0;
}
