// The C++ half of the analytics benchmark: each statement run straight through SQLite
// with its values bound, every column of every row read, nothing built. Reads a JSON
// array of {"name", "query", "values"} on stdin; prints one JSON object of medians in ms
// and row counts.
//
//   nw_bench_analytics <database> [runs] < statements.json
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Sorts a copy and takes the element at size / 2. With an even count this is the upper middle
// value, e.g. {1,2,3,4} gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Binds the JSON array to parameters 1, 2, … in order, stopping at the first bind that SQLite
// refuses. Integers bind as int64, other numbers as double and null as NULL. Anything else goes
// through get<std::string>, which throws for values that are not strings.
bool bindAll(sqlite3_stmt* stmt, const nlohmann::json& values) {
  int i = 1;
  for (const auto& v : values) {
    int rc = SQLITE_OK;
    if (v.is_null()) rc = sqlite3_bind_null(stmt, i);
    else if (v.is_number_integer()) rc = sqlite3_bind_int64(stmt, i, v.get<long long>());
    else if (v.is_number()) rc = sqlite3_bind_double(stmt, i, v.get<double>());
    else {
      const auto text = v.get<std::string>();
      // SQLITE_TRANSIENT makes SQLite copy the text, since `text` is destroyed at the end of this
      // block.
      rc = sqlite3_bind_text(stmt, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return false;
    ++i;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <database> [runs] < statements.json\n", argv[0]);
    return 2;
  }
  // Defaults to 9 runs; a non-numeric or negative argument gives atoi 0 or less, raised to 1.
  const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 9;
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const auto statements = nlohmann::json::parse(input);
  sqlite3* db = nullptr;
  // sqlite3_open_v2 may still hand back a handle on failure, hence the db check for the message.
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "open: %s\n", db ? sqlite3_errmsg(db) : "cannot open");
    return 1;
  }
  nlohmann::json out = nlohmann::json::object();
  for (const auto& s : statements) {
    const auto query = s.at("query").get<std::string>();
    std::vector<double> times;
    long rows = 0;
    // Prepare, bind, stepping and finalize all fall inside the timed span of each run.
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK || !bindAll(stmt, s.at("values"))) {
        std::fprintf(stderr, "%s: %s\n", s.at("name").get<std::string>().c_str(), sqlite3_errmsg(db));
        return 1;
      }
      // Reset each run, so the reported count is the last run's.
      rows = 0;
      long long sink = 0;
      const int n = sqlite3_column_count(stmt);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < n; ++c) {
          // Text is counted by its byte length; every other type is read as a double, so NULL adds
          // 0.
          if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) sink += sqlite3_column_bytes(stmt, c);
          else sink += static_cast<long long>(sqlite3_column_double(stmt, c));
        }
      }
      sqlite3_finalize(stmt);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (sink == 42) std::puts("");  // keep the reads
    }
    // Results are keyed by statement name; a repeated name overwrites the earlier entry.
    out[s.at("name").get<std::string>()] = {{"ms", median(times)}, {"rows", rows}};
  }
  sqlite3_close(db);
  std::cout << out.dump() << "\n";
  return 0;
}
