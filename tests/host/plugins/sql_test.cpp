#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <limits>
#include <thread>

#include "fake_app.h"
#include "plugins/json_text.h"
#include "plugins/plugins.h"
#include "plugins/sql_connection.h"

using nlohmann::json;
using nw::sql::runExecute;
using nw::sql::runSelect;

namespace {

class SqlStatements : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK); }
  void TearDown() override { sqlite3_close(db); }
  json exec(const std::string& q, json values = json::array()) {
    auto out = runExecute(db, q, values);
    EXPECT_TRUE(out.ok) << q << ": " << out.text;
    return json::parse(out.text);
  }
  std::string select(const std::string& q, json values = json::array()) {
    auto out = runSelect(db, q, values);
    EXPECT_TRUE(out.ok) << q << ": " << out.text;
    return out.text;
  }
  sqlite3* db = nullptr;
};

TEST_F(SqlStatements, ValuesRoundTripWithTheirTypes) {
  exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT, b BLOB)");
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::int64_t small = std::numeric_limits<std::int64_t>::min();
  struct Case {
    json values;
    std::string row;
  };
  const Case cases[] = {
      {json::array({1, 0.5, "a", nullptr, nullptr}), R"({"i":1,"r":0.5,"s":"a","n":null,"b":null})"},
      {json::array({big, -1e300, "", nullptr, nullptr}), R"({"i":9223372036854775807,"r":-1e+300,"s":"","n":null,"b":null})"},
      {json::array({small, 0.1, "é ♯ 🎹", nullptr, nullptr}), R"({"i":-9223372036854775808,"r":0.1,"s":"é ♯ 🎹","n":null,"b":null})"},
      // Booleans are stored as 1 and 0; lists and objects as their JSON text.
      {json::array({true, 2.0, json::array({1, 2}), json::object({{"k", "v"}}), nullptr}), R"({"i":1,"r":2,"s":"[1,2]","n":"{\"k\":\"v\"}","b":null})"},
      {json::array({false, 3, "quote \" backslash \\ tab \t nl \n ctl \x01", nullptr, nullptr}),
       R"({"i":0,"r":3,"s":"quote \" backslash \\ tab \t nl \n ctl \u0001","n":null,"b":null})"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM t");
    exec("INSERT INTO t VALUES (?, ?, ?, ?, ?)", c.values);
    EXPECT_EQ(select("SELECT * FROM t"), "[" + c.row + "]") << c.values.dump();
  }
  // Exact 64-bit integers also survive a JSON parse on the C++ side.
  exec("DELETE FROM t");
  exec("INSERT INTO t (i) VALUES (?)", json::array({big - 1}));
  EXPECT_EQ(json::parse(select("SELECT i FROM t"))[0]["i"].get<std::int64_t>(), big - 1);
}

TEST_F(SqlStatements, EmptyValuesListAndMissingValuesAreTheSame) {
  EXPECT_EQ(select("SELECT 1 AS one", json()), R"([{"one":1}])");
}

TEST_F(SqlStatements, BlobsComeBackAsByteListsAndAliasesNameTheKeys) {
  EXPECT_EQ(select("SELECT x'00ff10' AS b, zeroblob(0) AS e, 7 AS \"we\"\"ird\""),
            R"([{"b":[0,255,16],"e":[],"we\"ird":7}])");
  EXPECT_EQ(select("SELECT 1 WHERE 0"), "[]");
}

TEST_F(SqlStatements, TextThatIsNotUtf8IsReplacedNotDropped) {
  EXPECT_EQ(select("SELECT CAST(x'41ff42' AS TEXT) AS s"), "[{\"s\":\"A\xEF\xBF\xBD" "B\"}]");
}

TEST_F(SqlStatements, ExecuteReportsTheRowsThisStatementChanged) {
  EXPECT_EQ(exec("CREATE TABLE t (id TEXT PRIMARY KEY, v INTEGER)"), json::array({0, 0}));
  EXPECT_EQ(exec("INSERT INTO t VALUES (?, ?)", {"a", 1}), json::array({1, 1}));
  EXPECT_EQ(exec("INSERT INTO t VALUES (?, ?)", {"b", 2}), json::array({1, 2}));
  // An ignored insert changes nothing, although the connection still remembers the last count.
  EXPECT_EQ(exec("INSERT OR IGNORE INTO t VALUES (?, ?)", {"a", 9})[0], 0);
  EXPECT_EQ(exec("UPDATE t SET v = v + 1")[0], 2);
  EXPECT_EQ(exec("CREATE INDEX IF NOT EXISTS ix ON t(v)")[0], 0);
  EXPECT_EQ(exec("PRAGMA user_version = 4")[0], 0);
  EXPECT_EQ(select("PRAGMA user_version"), R"([{"user_version":4}])");
  EXPECT_EQ(exec("INSERT INTO t VALUES ('c', 3) ON CONFLICT(id) DO UPDATE SET v = excluded.v")[0], 1);
  EXPECT_EQ(exec("DELETE FROM t")[0], 3);
}

TEST_F(SqlStatements, FailuresCarrySqlitesOwnText) {
  runExecute(db, "CREATE TABLE t (id TEXT PRIMARY KEY NOT NULL)", json::array());
  runExecute(db, "INSERT INTO t VALUES ('a')", json::array());
  struct Case {
    std::string query;
    json values;
    std::string error;
  };
  const Case cases[] = {
      {"SELECT * FROM missing", json::array(), "no such table: missing"},
      {"SELEC 1", json::array(), "near \"SELEC\": syntax error"},
      {"INSERT INTO t VALUES (?)", json::array({"a"}), "UNIQUE constraint failed: t.id"},
      {"INSERT INTO t VALUES (?)", json::array({nullptr}), "NOT NULL constraint failed: t.id"},
      {"INSERT INTO t VALUES (?)", json::array(), "the statement takes 1 value but 0 were given"},
      {"SELECT ?, ?", json::array({1}), "the statement takes 2 values but 1 was given"},
      {"SELECT 1", json::object(), "values must be a list"},
  };
  for (const auto& c : cases) {
    for (auto run : {runExecute, runSelect}) {
      auto out = run(db, c.query, c.values, {});
      EXPECT_FALSE(out.ok) << c.query;
      EXPECT_EQ(out.text, c.error) << c.query;
    }
  }
}

TEST_F(SqlStatements, OnlyOneStatementPerCall) {
  exec("CREATE TABLE t (v INTEGER)");
  for (const char* q : {"INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", "INSERT INTO t VALUES (1); DROP TABLE t",
                        "INSERT INTO t VALUES (1); garbage"}) {
    auto out = runExecute(db, q, json::array());
    EXPECT_FALSE(out.ok) << q;
    EXPECT_EQ(out.text, "only one SQL statement per call is allowed");
  }
  // Nothing of a refused call ran.
  EXPECT_EQ(select("SELECT count(*) AS n FROM t"), R"([{"n":0}])");
  // A trailing semicolon, blanks and comments are not a second statement.
  EXPECT_EQ(exec("INSERT INTO t VALUES (1);  -- done\n /* really */ ;")[0], 1);
  EXPECT_EQ(select("  -- nothing here\n"), "[]");
}

// Statements that would never end on their own, and one whose answer could never be held.
const char* const kRunaways[] = {
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1000000000) SELECT count(*) AS n FROM c",
};

TEST_F(SqlStatements, ARunawayStatementIsStoppedAtItsDeadline) {
  for (const char* q : kRunaways) {
    for (auto run : {runExecute, runSelect}) {
      nw::sql::Limits limits;
      limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      const auto t0 = std::chrono::steady_clock::now();
      auto out = run(db, q, json::array(), limits);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << q;
      EXPECT_FALSE(out.ok) << q;
      EXPECT_EQ(out.text, "statement took too long and was stopped") << q;
      // The connection is free again at once.
      EXPECT_EQ(select("SELECT 1 AS v"), R"([{"v":1}])");
    }
  }
}

TEST_F(SqlStatements, AnAnswerIsHeldToItsCapWhileItIsWritten) {
  nw::sql::Limits limits;
  limits.answerBytes = 1 << 20;
  const std::string refusal = "the answer is larger than 1 MB and was refused: ask for fewer rows or smaller values";
  // Many small rows, and single values that pass the cap only once written out.
  for (const char* q : {
           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1000000000) SELECT x FROM c",
           "SELECT zeroblob(999999999) AS b",                        // never made: its length says enough
           "SELECT CAST(printf('%.*c', 400000, 'z') AS BLOB) AS b",  // 400 kB of bytes, 1.6 MB as numbers
           "SELECT printf('%.*c', 300000, char(1)) AS t",            // 300 kB of text, 1.8 MB escaped
           "SELECT printf('%.*c', 600000, 'a') AS t UNION ALL SELECT printf('%.*c', 600000, 'b')",
       }) {
    auto out = runSelect(db, q, json::array(), limits);
    EXPECT_FALSE(out.ok) << q;
    EXPECT_EQ(out.text, refusal) << q;
  }
  // Just under the cap is answered whole.
  for (const char* q : {
           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 50000) SELECT x FROM c",
           "SELECT CAST(printf('%.*c', 200000, 'z') AS BLOB) AS b",
           "SELECT printf('%.*c', 1000000, 'a') AS t",
       }) {
    auto out = runSelect(db, q, json::array(), limits);
    ASSERT_TRUE(out.ok) << q << ": " << out.text;
    EXPECT_LE(out.text.size(), limits.answerBytes) << q;
  }
}

TEST_F(SqlStatements, AnAnswerIsMadeOnlyWithinTheMemorySetAsideForAllAnswers) {
  const std::string busy =
      "the answers being made now already take the 288 MB set aside for them: this one was refused; try again once "
      "they have been read";
  {
    // Another answer, or several, hold nearly all of it.
    nw::sql::AnswerLease others;
    ASSERT_TRUE(others.resize(nw::sql::kAnswerMemoryBytes - (256 << 10)));
    EXPECT_FALSE(nw::sql::AnswerLease().resize(512 << 10));
    auto out = runSelect(db, "SELECT 1 AS v", json::array());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, busy);
  }
  // An answer holds its share for as long as it is kept, and gives it back when it is gone.
  EXPECT_EQ(nw::sql::AnswerLease::inUse(), 0u);
  {
    auto out = runSelect(db, "SELECT printf('%.*c', 3000000, 'a') AS t", json::array());
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_GE(nw::sql::AnswerLease::inUse(), out.text.size());
  }
  EXPECT_EQ(nw::sql::AnswerLease::inUse(), 0u);
}

TEST(JsonText, ATextWrittenInPiecesUnderACapIsTheSameAsInOne) {
  // Characters of every length, broken and stray bytes, and escapes, across the piece seams.
  const std::string units[] = {"a", "\"", "\x01", "\xC3\xA9", "\xE2\x99\xAF", "\xF0\x9F\x8E\xB9",
                               "\xE2\x99", "\x80\x80\x80\x80\x80", "\xF0\x9F\x8E", "\xFF"};
  for (size_t lead = 0; lead < 8; ++lead) {
    std::string text(65536 - lead, 'x');
    for (int i = 0; i < 40000; ++i) text += units[static_cast<size_t>(i * 7 + lead) % std::size(units)];
    std::string whole, pieces;
    nw::appendJsonString(whole, text);
    EXPECT_TRUE(nw::appendJsonStringWithin(pieces, text, std::size_t{1} << 30));
    EXPECT_EQ(pieces, whole) << lead;
    std::string capped;
    EXPECT_FALSE(nw::appendJsonStringWithin(capped, text, 100000));
    EXPECT_LT(capped.size(), 100000u + 6 * 65536);
  }
}

// --- The plug-in over real files and worker threads ---

class SqlPlugin : public ::testing::Test {
 protected:
  nw::test::TempDir tmp;
  nw::test::FakeApp app{tmp.path()};
  std::unique_ptr<nw::Plugin> plugin = nw::plugins::makeSqlPlugin();
};

TEST_F(SqlPlugin, PreloadCreatesTheFolderAndTheDatabase) {
  ASSERT_FALSE(std::filesystem::exists(app.paths().appData));
  plugin->initialize(app, json::object());
  EXPECT_TRUE(std::filesystem::exists(app.paths().appData / "notewarden.db"));
  const json args = {{"db", "sqlite:notewarden.db"}, {"query", "CREATE TABLE s (id TEXT PRIMARY KEY)"}, {"values", json::array()}};
  auto created = nw::test::invoke(*plugin, app, "execute", args);
  EXPECT_TRUE(created.ok) << created.json;
  auto inserted = nw::test::invoke(*plugin, app, "execute",
                                   {{"db", "sqlite:notewarden.db"}, {"query", "INSERT INTO s VALUES (?)"}, {"values", {"x"}}});
  EXPECT_EQ(inserted.json, "[1,1]");
  auto rows = nw::test::invoke(*plugin, app, "select", {{"db", "sqlite:notewarden.db"}, {"query", "SELECT id FROM s"}});
  EXPECT_EQ(rows.json, R"([{"id":"x"}])");
  auto bad = nw::test::invoke(*plugin, app, "select", {{"db", "sqlite:notewarden.db"}, {"query", "SELECT nope FROM s"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.json, R"("no such column: nope")");
}

TEST_F(SqlPlugin, RefusesWhatIsNotLoadedOrMalformed) {
  plugin->initialize(app, json::object());
  auto other = nw::test::invoke(*plugin, app, "select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(other.json, R"("sqlite:other.db not loaded")");
  EXPECT_FALSE(std::filesystem::exists(app.paths().appData / "other.db"));
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "select", {{"query", "SELECT 1"}}).ok);
  EXPECT_FALSE(nw::test::invoke(*plugin, app, "select", {{"db", "sqlite:notewarden.db"}}).ok);
  // Loading by name is not one of its commands: the database is preloaded.
  nw::test::Call call;
  EXPECT_FALSE(plugin->handle(app, {"load", {{"db", "sqlite:x.db"}}, "main"}, call.responder()));
}

TEST_F(SqlPlugin, PreloadNamesOnlyFilesInTheAppDataFolder) {
  for (const char* name : {"sqlite:../escape.db", "sqlite:/tmp/abs.db", "sqlite:", "postgres:x", "sqlite:a/b.db"}) {
    auto p = nw::plugins::makeSqlPlugin();
    EXPECT_THROW(p->initialize(app, {{"preload", {name}}}), std::runtime_error) << name;
  }
}

TEST_F(SqlPlugin, EachDatabaseHasItsOwnWorker) {
  plugin->initialize(app, {{"preload", {"sqlite:slow.db", "sqlite:fast.db"}}});
  ASSERT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", "sqlite:slow.db"}, {"query", "CREATE TABLE t (v)"}}).ok);
  // Another connection holds the slow database locked, so a write there waits...
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((app.paths().appData / "slow.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  nw::test::Call slowCall;
  plugin->handle(app, {"execute", {{"db", "sqlite:slow.db"}, {"query", "INSERT INTO t VALUES (1)"}}, "main"},
                 slowCall.responder());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // ...while the other database answers at once.
  auto fast = nw::test::invoke(*plugin, app, "select", {{"db", "sqlite:fast.db"}, {"query", "SELECT 42 AS v"}});
  EXPECT_EQ(fast.json, R"([{"v":42}])");
  EXPECT_FALSE(slowCall.ready());
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(slowCall.get().json, "[1,1]");
}

TEST_F(SqlPlugin, StatementsOfOneDatabaseRunInOrder) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "CREATE TABLE o (v INTEGER)"}});
  // One transaction across calls works only because they share one connection, in order.
  nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "BEGIN"}});
  std::vector<nw::test::Call> calls(200);
  for (int i = 0; i < 200; ++i)
    plugin->handle(app, {"execute", {{"db", db}, {"query", "INSERT INTO o VALUES (?)"}, {"values", {i}}}, "main"},
                   calls[static_cast<size_t>(i)].responder());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(calls[static_cast<size_t>(i)].get().json, "[1," + std::to_string(i + 1) + "]");
  EXPECT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "COMMIT"}}).ok);
}

TEST_F(SqlPlugin, StatementsStayInsideTheirOwnDatabase) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  const auto dir = app.paths().appData;
  const auto outside = (tmp.path() / "outside.db").string();
  struct Case {
    std::string query;
    json values;
  };
  const Case refused[] = {
      {"VACUUM INTO '" + outside + "'", json::array()},
      {"VACUUM INTO ?", {outside}},
      {"ATTACH '" + outside + "' AS other", json::array()},
      {"ATTACH ? AS other", {outside}},
      {"ATTACH 'side.db' AS other", json::array()},
      {"DETACH other", json::array()},
      {"SELECT fts3_tokenizer('simple')", json::array()},
      {"SELECT fts3_tokenizer(?)", {"simple"}},
      {"SELECT fts3_tokenizer('simple', x'0102030405060708')", json::array()},
      {"SELECT fts3_tokenizer('simple', ?)", {json::binary({1, 2, 3, 4, 5, 6, 7, 8})}},
      {"SELECT load_extension('/tmp/x.so')", json::array()},
      {"PRAGMA writable_schema = ON", json::array()},
      {"PRAGMA temp_store_directory = '/tmp'", json::array()},
      {"pragma TEMP_STORE_DIRECTORY = '/tmp'", json::array()},
      {"PRAGMA journal_mode = OFF", json::array()},
      {"PRAGMA cache_size = -2000000", json::array()},
  };
  for (const auto& c : refused) {
    for (const char* cmd : {"execute", "select"}) {
      auto out = nw::test::invoke(*plugin, app, cmd, {{"db", db}, {"query", c.query}, {"values", c.values}});
      EXPECT_FALSE(out.ok) << cmd << " " << c.query << ": " << out.json;
      EXPECT_FALSE(out.json.empty());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(dir / "side.db"));
  // What the program itself does keeps working: schema, user_version, table_info, rows.
  for (const char* q : {"CREATE TABLE k (id TEXT PRIMARY KEY, v INTEGER)", "PRAGMA user_version = 4",
                        "INSERT INTO k VALUES ('a', 1)", "CREATE INDEX k_v ON k (v)", "BEGIN", "COMMIT"})
    EXPECT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", q}}).ok) << q;
  EXPECT_EQ(nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "PRAGMA user_version"}}).json,
            R"([{"user_version":4}])");
  EXPECT_TRUE(nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "PRAGMA table_info(k)"}}).ok);
  EXPECT_EQ(nw::test::invoke(*plugin, app, "select",
                             {{"db", db}, {"query", "SELECT name FROM pragma_database_list WHERE name = 'main'"}})
                .json,
            R"([{"name":"main"}])");
  // The connection's own settings were made before the page could reach it.
  EXPECT_EQ(nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "SELECT * FROM pragma_journal_mode"}}).ok,
            false);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "notewarden.db").c_str(), &reader), SQLITE_OK);
  EXPECT_EQ(json::parse(runSelect(reader, "PRAGMA journal_mode", json::array()).text), json::parse(R"([{"journal_mode":"wal"}])"));
  sqlite3_close(reader);
}

TEST_F(SqlPlugin, APagesRunawayStatementEndsWithTheTimeLimitAndTheNextAnswersAtOnce) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  nw::test::Call runaway, next;
  const auto t0 = std::chrono::steady_clock::now();
  plugin->handle(app, {"select", {{"db", db}, {"query", kRunaways[0]}}, "main"}, runaway.responder());
  plugin->handle(app, {"select", {{"db", db}, {"query", "SELECT 1 AS v"}}, "main"}, next.responder());
  EXPECT_EQ(runaway.get().json, R"("statement took too long and was stopped")");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, nw::sql::kStatementTimeLimit);
  EXPECT_LT(took, nw::sql::kStatementTimeLimit + std::chrono::seconds(1));
  EXPECT_EQ(next.get().json, R"([{"v":1}])");
}

// One call of a built-in function is one step of the engine, which no interrupt reaches: this one
// compares the needle at each of 20 million places, for far longer than the time limit.
const char* const kStuckCall = "SELECT instr(printf('%.*c', 20000000, 'a'), printf('%.*c', 100000, 'a') || 'b') AS i";

std::string selectFrom(const std::filesystem::path& file, const char* query) {
  sqlite3* reader = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
  auto out = runSelect(reader, query, json::array());
  sqlite3_close(reader);
  return out.text;
}

TEST_F(SqlPlugin, AStatementStuckInOneLongCallIsAnsweredAtTheLimitAndTheQueueGoesOn) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  ASSERT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "CREATE TABLE w (v)"}}).ok);
  nw::test::Call stuck, next, write;
  const auto t0 = std::chrono::steady_clock::now();
  plugin->handle(app, {"select", {{"db", db}, {"query", kStuckCall}}, "main"}, stuck.responder());
  plugin->handle(app, {"select", {{"db", db}, {"query", "SELECT 1 AS v"}}, "main"}, next.responder());
  plugin->handle(app, {"execute", {{"db", db}, {"query", "INSERT INTO w VALUES (1)"}}, "main"}, write.responder());
  EXPECT_EQ(stuck.get().json, R"("statement took too long and was stopped")");
  const auto answered = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(answered, nw::sql::kStatementTimeLimit);
  EXPECT_LT(answered, nw::sql::kStatementTimeLimit + std::chrono::seconds(1));
  EXPECT_EQ(next.get().json, R"([{"v":1}])");
  EXPECT_EQ(write.get().json, "[1,1]");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, nw::sql::kStatementTimeLimit + std::chrono::seconds(1));
  // The database file takes the write while the call left behind still runs.
  EXPECT_EQ(selectFrom(app.paths().appData / "notewarden.db", "SELECT v FROM w"), R"([{"v":1}])");
}

std::string insertRows(long rows) {
  return "INSERT INTO w WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
         std::to_string(rows) + ") SELECT 0 FROM c";
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The seconds the quickest of three runs of `query` takes on a fresh in-memory database made by
// `setup`: other tests running beside this one only slow it. Machines differ by several times in
// what a statement gets done in a given time, so the tests that need one to run for a given time
// size it by this first.
double quickestOfThree(const char* setup, const std::string& query) {
  sqlite3* probe = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &probe), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(probe, setup, nullptr, nullptr, nullptr), SQLITE_OK);
  double took = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sqlite3_exec(probe, query.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    took = std::min(took, std::max(1e-4, secondsSince(t0)));
  }
  sqlite3_close(probe);
  return took;
}

// As many rows as one statement writes here in about `ms` milliseconds: 300,000 rows take 0.35 s
// on one machine and, with other tests beside them, more than the end's one-second budget for a
// write on another.
long rowsWrittenIn(double ms) {
  constexpr long kProbeRows = 20000;
  const double took = quickestOfThree("CREATE TABLE w (v)", insertRows(kProbeRows)) * 1000;
  const long rows = std::clamp(static_cast<long>(kProbeRows * ms / took), 20000L, 2000000L);
  std::printf("%ld rows are written in %.1f ms here: a write of %ld takes about %.0f ms\n", kProbeRows, took, rows, ms);
  return rows;
}

TEST_F(SqlPlugin, TheProgramsEndStopsTheReadsAndCarriesOutEveryQueuedWrite) {
  const char* endless = kRunaways[0];
  struct Case {
    const char* name;
    const char* command;
    std::string running;  // started before the end
    std::string answer;   // what it is answered
    long rows;            // what it wrote
  };
  // A write under way at the end, let finish: long enough to be running 30 ms on, and short
  // enough to end well within its budget with other tests beside it.
  const long written = rowsWrittenIn(150);
  const std::string wrote = std::to_string(written);
  // That write first, with no call left behind by the case before it taking a processor; then a
  // read the interrupt stops and one stuck in a single call that it cannot reach. Behind each wait
  // another runaway read, a write of 2,000 rows and a one-row write.
  const Case cases[] = {
      {"write", "execute", insertRows(written), "[" + wrote + "," + wrote + "]", written},
      {"interruptible", "select", endless, R"("database closed")", 0},
      {"stuck", "select", kStuckCall, R"("database closed")", 0},
  };
  for (const auto& c : cases) {
    auto p = nw::plugins::makeSqlPlugin();
    const std::string db = std::string("sqlite:") + c.name + ".db";
    p->initialize(app, {{"preload", {db}}});
    ASSERT_TRUE(nw::test::invoke(*p, app, "execute", {{"db", db}, {"query", "CREATE TABLE w (v)"}}).ok);
    nw::test::Call running, queuedRead, bulk, one;
    p->handle(app, {c.command, {{"db", db}, {"query", c.running}}, "main"}, running.responder());
    p->handle(app, {"execute", {{"db", db}, {"query", endless}}, "main"}, queuedRead.responder());
    p->handle(app,
              {"execute",
               {{"db", db},
                {"query", "INSERT INTO w WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) "
                          "SELECT x FROM c"}},
               "main"},
              bulk.responder());
    p->handle(app, {"execute", {{"db", db}, {"query", "INSERT INTO w VALUES (-1)"}}, "main"}, one.responder());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto t0 = std::chrono::steady_clock::now();
    p->shutdown();
    // The program ends without waiting for any runaway to reach its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, nw::sql::kStatementTimeLimit) << c.name;
    EXPECT_EQ(running.get().json, c.answer) << c.name;
    EXPECT_EQ(queuedRead.get().json, R"("database closed")") << c.name;
    const auto at = std::to_string(c.rows + 2000);
    EXPECT_EQ(bulk.get().json, "[2000," + at + "]") << c.name;
    EXPECT_EQ(one.get().json, "[1," + std::to_string(c.rows + 2001) + "]") << c.name;
    EXPECT_EQ(selectFrom(app.paths().appData / (std::string(c.name) + ".db"), "SELECT count(*) AS n FROM w"),
              "[{\"n\":" + std::to_string(c.rows + 2001) + "}]")
        << c.name;
  }
}

TEST_F(SqlPlugin, NoTextOrBlobGrowsLargerThanAnAnswerMayHold) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  for (const char* cmd : {"select", "execute"})
    for (const char* q : {"SELECT zeroblob(999999999)", "SELECT length(randomblob(300000000))"})
      EXPECT_EQ(nw::test::invoke(*plugin, app, cmd, {{"db", db}, {"query", q}}).json,
                R"("a text or blob larger than 256 MB was refused")")
          << cmd << " " << q;
}

TEST_F(SqlPlugin, CloseLetsQueuedStatementsFinish) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  nw::test::Call pending;
  plugin->handle(app, {"select", {{"db", db}, {"query", "SELECT 1 AS v"}}, "main"}, pending.responder());
  EXPECT_EQ(nw::test::invoke(*plugin, app, "close", {{"db", db}}).json, "true");
  EXPECT_EQ(pending.get().json, R"([{"v":1}])");
  EXPECT_EQ(nw::test::invoke(*plugin, app, "close", {{"db", db}}).json, "false");
  EXPECT_EQ(nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "SELECT 1"}}).json,
            R"("sqlite:notewarden.db not loaded")");
}

// --- A page that ends: what it left running, queued or open on the connection ---

const std::string kPageEnded = R"("the page that sent this statement has ended")";

// Whether another program can take the write lock of `file` at once, and SQLite's word if not.
std::string outsideWriteLock(const std::filesystem::path& file) {
  sqlite3* other = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  std::string out = "ok";
  if (sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) out = sqlite3_errmsg(other);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  return out;
}

TEST_F(SqlPlugin, AnEndedPagesTransactionIsRolledBackAndTheNextPagesWritesCommit) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  const auto file = app.paths().appData / "notewarden.db";
  ASSERT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "CREATE TABLE t (v)"}}).ok);
  ASSERT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "BEGIN IMMEDIATE"}}).ok);
  ASSERT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "INSERT INTO t VALUES ('old page')"}}).ok);
  EXPECT_EQ(outsideWriteLock(file), "database is locked");
  plugin->pageEnded(app);
  // Rolled back at once, before the next page says anything.
  for (int i = 0; i < 100 && outsideWriteLock(file) != "ok"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(outsideWriteLock(file), "ok");
  EXPECT_EQ(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", "INSERT INTO t VALUES ('new page')"}}).json,
            "[1,1]");
  EXPECT_EQ(selectFrom(file, "SELECT v FROM t"), R"([{"v":"new page"}])");
  // A page of its own transaction after that: committed as usual.
  for (const char* q : {"BEGIN IMMEDIATE", "INSERT INTO t VALUES ('third page')", "COMMIT"})
    EXPECT_TRUE(nw::test::invoke(*plugin, app, "execute", {{"db", db}, {"query", q}}).ok) << q;
  EXPECT_EQ(outsideWriteLock(file), "ok");
  EXPECT_EQ(selectFrom(file, "SELECT v FROM t ORDER BY rowid"), R"([{"v":"new page"},{"v":"third page"}])");
}

TEST_F(SqlPlugin, WhatAnEndedPageLeftRunningStopsOrFinishesAndWhatItQueuedIsDropped) {
  struct Case {
    const char* name;
    const char* command;
    const char* running;  // of the page that ends, under way when it ends
    bool locked;          // another program holds the write lock meanwhile
    std::string answer;
    const char* rows;  // the table once the next page has written
  };
  const Case cases[] = {
      // Let through once the lock is let go, it would open a transaction that nobody ends.
      {"begin", "execute", "BEGIN IMMEDIATE", true, kPageEnded, R"([{"n":1}])"},
      {"write", "execute", "INSERT INTO t VALUES (0)", true, kPageEnded, R"([{"n":1}])"},
      {"read", "select", kRunaways[0], false, kPageEnded, R"([{"n":1}])"},
      // A write under way is let finish: it is whole, and nothing of it waits on anyone.
      {"bulk", "execute",
       "INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) SELECT 0 FROM c",
       false, "[300000,300000]", R"([{"n":300001}])"},
  };
  for (const auto& c : cases) {
    auto p = nw::plugins::makeSqlPlugin();
    const std::string db = std::string("sqlite:") + c.name + ".db";
    const auto file = app.paths().appData / (std::string(c.name) + ".db");
    p->initialize(app, {{"preload", {db}}});
    ASSERT_TRUE(nw::test::invoke(*p, app, "execute", {{"db", db}, {"query", "CREATE TABLE t (v)"}}).ok);
    sqlite3* holder = nullptr;
    if (c.locked) {
      ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    nw::test::Call running, queuedBegin, queuedWrite, queuedRead, next;
    p->handle(app, {c.command, {{"db", db}, {"query", c.running}}, "main"}, running.responder());
    p->handle(app, {"execute", {{"db", db}, {"query", "BEGIN IMMEDIATE"}}, "main"}, queuedBegin.responder());
    p->handle(app, {"execute", {{"db", db}, {"query", "INSERT INTO t VALUES (-1)"}}, "main"}, queuedWrite.responder());
    p->handle(app, {"select", {{"db", db}, {"query", "SELECT 1 AS v"}}, "main"}, queuedRead.responder());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    p->pageEnded(app);
    // Queued: answered without running, at once.
    for (auto* q : {&queuedBegin, &queuedWrite, &queuedRead}) EXPECT_EQ(q->get().json, kPageEnded) << c.name;
    EXPECT_EQ(running.get().json, c.answer) << c.name;
    if (c.answer == kPageEnded) EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.name;
    // The next page's write waits for the lock like any other, then goes in on its own.
    p->handle(app, {"execute", {{"db", db}, {"query", "INSERT INTO t VALUES (1)"}}, "main"}, next.responder());
    if (holder) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(next.ready()) << c.name;
      sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(holder);
    }
    EXPECT_TRUE(next.get().ok) << c.name;
    EXPECT_EQ(outsideWriteLock(file), "ok") << c.name;
    EXPECT_EQ(selectFrom(file, "SELECT count(*) AS n FROM t"), c.rows) << c.name;
  }
}


// --- Memory and threads of the whole process, and the program's end, under a hostile page ---

// This process's peak resident memory since the last reset, in MB.
double peakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return -1;
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The threads of this process that serve or have served a statement, left behind ones included.
int sqlWorkers() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "sql-worker";
  }
  return n;
}

// `count` columns, each a value just under the largest a single value may be.
std::string largeColumns(const char* value, int count) {
  std::string q = "SELECT ";
  for (int i = 0; i < count; ++i) q += (i ? ", " : "") + std::string(value) + " AS c" + std::to_string(i);
  return q;
}

const std::string kEngineFull =
    R"("the statement needed more than the 128 MB the database may use in all, and was stopped")";
// The engine's printf builds a long text by doubling it, one call the interrupt cannot reach: on a
// busy machine such a statement can reach its time limit before it reaches the memory limit.
const std::string kTooLong = R"("statement took too long and was stopped")";
const std::string kHeld =
    R"("too many statements stopped for taking too long are still running: this one was refused; try again once one has ended")";

TEST_F(SqlPlugin, WhatTheEngineHoldsForEveryStatementTogetherStaysWithinItsLimit) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  const std::string text = "printf('%.*c', 268000000, 'a')";
  const std::pair<const char*, std::string> cases[] = {
      {"4 texts of 268 MB", largeColumns(text.c_str(), 4)},
      {"8 texts of 268 MB", largeColumns(text.c_str(), 8)},
      {"8 blobs of 268 MB", largeColumns("randomblob(268000000)", 8)},
      {"4 texts of 100 MB", largeColumns("printf('%.*c', 100000000, 'a')", 4)},
  };
  for (const auto& [name, query] : cases) {
    resetPeakMemory();
    sqlite3_memory_highwater(1);
    const auto t0 = std::chrono::steady_clock::now();
    const auto answer = nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", query}});
    std::printf("%s: refused after %.2f s, peak %.0f MB (the engine's own %.0f MB): %s\n", name, secondsSince(t0),
                peakMemoryMb(), sqlite3_memory_highwater(0) / 1048576.0, answer.json.c_str());
    EXPECT_TRUE(answer.json == kEngineFull || answer.json == kTooLong) << name << ": " << answer.json;
    EXPECT_LE(static_cast<std::size_t>(sqlite3_memory_highwater(0)), nw::sql::kEngineMemoryBytes) << name;
    EXPECT_LT(peakMemoryMb(), 1024) << name;
  }
  // Four of the largest sent at once, with a small read behind them, once the statements above
  // that were left behind have ended.
  for (auto t = std::chrono::steady_clock::now(); sqlWorkers() > 1 && secondsSince(t) < 60;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  resetPeakMemory();
  const auto t0 = std::chrono::steady_clock::now();
  nw::test::Call large[4], small;
  for (auto& call : large) plugin->handle(app, {"select", {{"db", db}, {"query", cases[0].second}}, "main"}, call.responder());
  plugin->handle(app, {"select", {{"db", db}, {"query", "SELECT 1 AS v"}}, "main"}, small.responder());
  // On a machine so busy that the left behind ones outlast two more time limits, the bound on
  // them refuses the rest, clearly.
  for (auto& call : large) {
    const auto answer = call.get().json;
    EXPECT_TRUE(answer == kEngineFull || answer == kTooLong || answer == kHeld) << answer;
  }
  const auto one = small.get().json;
  std::printf("four at once: all answered after %.2f s, peak %.0f MB; SELECT 1 behind them: %s\n", secondsSince(t0),
              peakMemoryMb(), one.c_str());
  EXPECT_TRUE(one == R"([{"v":1}])" || one == kHeld) << one;
  EXPECT_LT(peakMemoryMb(), 1024);
}

// A statement stuck in one call of `instr` for about `seconds` on this machine, comparing the
// needle at as many places as it compares at in that time here: machines differ in this by
// twice and more, so a fixed length either ends too soon on one or runs for minutes on another.
std::string stuckFor(double seconds) {
  const auto query = [](long places) {
    return "SELECT instr(printf('%.*c', " + std::to_string(places + 100000) + ", 'a'), printf('%.*c', 100000, 'a') || 'b') AS i";
  };
  constexpr long kProbePlaces = 100000;
  const double took = std::max(1e-3, quickestOfThree("", query(kProbePlaces)));
  const long places = std::clamp(static_cast<long>(kProbePlaces * seconds / took), 1000000L, 200000000L);
  std::printf("%ld places compare in %.2f s here: a statement of %ld takes about %.0f s\n", kProbePlaces, took, places, seconds);
  return query(places);
}

TEST_F(SqlPlugin, StatementsLeftBehindAreBoundedAndThePageIsToldUntilOneEnds) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  // Each runs on well past three time limits (16.5 s), and ends within the wait below (120 s),
  // also beside other tests.
  const std::string longer = stuckFor(40);
  const auto t0 = std::chrono::steady_clock::now();
  nw::test::Call stuck[4], queued;
  for (auto& call : stuck) plugin->handle(app, {"select", {{"db", db}, {"query", longer}}, "main"}, call.responder());
  plugin->handle(app, {"select", {{"db", db}, {"query", "SELECT 1 AS v"}}, "main"}, queued.responder());
  // Workers busy at once: the one serving the queue and those left behind, sampled throughout.
  int most = 0;
  auto sample = [&] { most = std::max(most, sqlWorkers()); };
  for (int i = 0; i < 3; ++i) {
    while (!stuck[i].ready()) sample(), std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stuck[i].get().json, R"("statement took too long and was stopped")") << i;
    std::printf("stuck call %d answered after %.2f s\n", i + 1, secondsSince(t0));
  }
  const std::string& held = kHeld;
  // The third keeps its connection: what waited behind it is refused at once, and so is what comes now.
  EXPECT_EQ(stuck[3].get().json, held);
  EXPECT_EQ(queued.get().json, held);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "SELECT 1 AS v"}}).json, held);
  EXPECT_LT(secondsSince(asked), 0.5);
  // Once one of them ends, the page is answered again.
  std::string answer;
  while (secondsSince(t0) < 120) {
    sample();
    answer = nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "SELECT 1 AS v"}}).json;
    if (answer != held) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  std::printf("SELECT 1 answered again after %.2f s; at most %d workers at once\n", secondsSince(t0), most);
  EXPECT_EQ(answer, R"([{"v":1}])");
  EXPECT_LE(most, nw::sql::kMaxLeftBehind + 1);
}

TEST_F(SqlPlugin, TheProgramsEndIsBoundedWhateverIsQueued) {
  const char* endlessWrite = "INSERT INTO w WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
  const std::string stuckWrite = std::string("INSERT INTO w ") + kStuckCall;
  const char* bulk = "INSERT INTO w WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) SELECT x FROM c";
  struct Case {
    const char* name;
    std::string running;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"twenty runaway writes", endlessWrite, std::vector<std::string>(20, endlessWrite)},
      // The write stuck in one call holds the file's write lock for good.
      {"writes behind a stuck write", stuckWrite,
       {"INSERT INTO w VALUES (1)", "INSERT INTO w VALUES (2)", "INSERT INTO w VALUES (3)", "INSERT INTO w VALUES (4)",
        "INSERT INTO w VALUES (5)", bulk}},
  };
  for (const auto& c : cases) {
    auto p = nw::plugins::makeSqlPlugin();
    const std::string db = "sqlite:end.db";
    p->initialize(app, {{"preload", {db}}});
    ASSERT_TRUE(nw::test::invoke(*p, app, "execute", {{"db", db}, {"query", "CREATE TABLE IF NOT EXISTS w (v)"}}).ok);
    nw::test::Call running;
    std::vector<nw::test::Call> queued(c.queued.size());
    p->handle(app, {"execute", {{"db", db}, {"query", c.running}}, "main"}, running.responder());
    for (size_t i = 0; i < c.queued.size(); ++i)
      p->handle(app, {"execute", {{"db", db}, {"query", c.queued[i]}}, "main"}, queued[i].responder());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    p->shutdown();
    const double took = secondsSince(t0);
    std::printf("%s: the database closed after %.2f s\n", c.name, took);
    // Everything is answered by then; the process has the rest of its 4 s for the window.
    EXPECT_LT(took, std::chrono::duration<double>(nw::sql::kCloseTotal + nw::sql::kOverrunGrace).count() + 0.3) << c.name;
    EXPECT_TRUE(running.ready()) << c.name;
    for (auto& q : queued) EXPECT_TRUE(q.ready()) << c.name;
  }
}

TEST_F(SqlPlugin, ADatabaseThatCannotBeOpenedAgainIsReportedAndTriedAgain) {
  plugin->initialize(app, {{"preload", {"sqlite:reopen.db"}}});
  const std::string db = "sqlite:reopen.db";
  const auto file = app.paths().appData / "reopen.db";
  const auto away = app.paths().appData / "reopen.db.away";
  nw::test::Call stuck;
  plugin->handle(app, {"select", {{"db", db}, {"query", kStuckCall}}, "main"}, stuck.responder());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // While the call runs, the file becomes something no database can be opened on.
  std::filesystem::rename(file, away);
  std::filesystem::create_directory(file);
  EXPECT_EQ(stuck.get().json, R"("statement took too long and was stopped")");
  const auto refused = nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "SELECT 1 AS v"}});
  EXPECT_EQ(refused.json.rfind("\"the database could not be opened: unable to open database", 0), 0u) << refused.json;
  auto logged = [&](const std::string& part) {
    return std::count_if(app.logs.begin(), app.logs.end(), [&](const nw::test::LogRecord& r) {
      return r.level == nw::LogLevel::Warn && r.target == "sql" && r.message.find(part) != std::string::npos;
    });
  };
  EXPECT_EQ(logged("could not be opened again after a statement was left behind"), 1);
  // Put right, it is opened again with a later statement.
  std::filesystem::remove(file);
  std::filesystem::rename(away, file);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", "SELECT 1 AS v"}}).json, R"([{"v":1}])");
  EXPECT_EQ(logged("was opened again"), 1);
}

TEST_F(SqlPlugin, TheStatementsWaitingInTheQueuesHaveABudget) {
  plugin->initialize(app, json::object());
  const std::string db = "sqlite:notewarden.db";
  const std::string large = "SELECT ? AS v -- " + std::string(20 << 20, 'x');
  std::vector<json> args;
  for (int i = 0; i < 4; ++i) args.push_back({{"db", db}, {"query", large}, {"values", json::array({1})}});
  // A read that runs to the time limit keeps the rest waiting.
  nw::test::Call runaway;
  plugin->handle(app, {"select", {{"db", db}, {"query", kRunaways[0]}}, "main"}, runaway.responder());
  std::vector<nw::test::Call> waiting(4);
  for (size_t i = 0; i < waiting.size(); ++i) plugin->handle(app, {"select", std::move(args[i]), "main"}, waiting[i].responder());
  EXPECT_TRUE(waiting[3].ready());
  EXPECT_EQ(waiting[3].get().json,
            R"("the statements waiting to run already take the 64 MB set aside for them: this one was refused; try again once they have run")");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(waiting[static_cast<size_t>(i)].get().json, R"([{"v":1}])") << i;
  // Once they have run, there is room again.
  EXPECT_EQ(nw::test::invoke(*plugin, app, "select", {{"db", db}, {"query", large}, {"values", json::array({2})}}).json,
            R"([{"v":2}])");
}

}  // namespace
