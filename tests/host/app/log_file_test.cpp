// The log file over real files in a temporary folder, with a clock the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "plugins/log_file.h"
#include "plugins/log_plugin.h"

namespace fs = std::filesystem;
using nw::LogLevel;
using nw::logging::LogFile;
using nw::logging::LogFileSettings;

namespace {

// Builds the time point from calendar fields through sys_days, so it is UTC and does not depend on
// the local time zone; the fields are not checked for validity.
std::chrono::system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the content is on
// disk before the next line runs; any existing file is replaced.
void put(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

// Keeps only the file names, in the given order, so expectations do not depend on the temporary
// folder's location.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (auto& p : paths) out.push_back(p.filename().string());
  return out;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Folder names combine the process id and the test name, so separate tests and concurrent runs
    // do not share files; remove_all clears anything left by an earlier interrupted run.
    dir = fs::temp_directory_path() / ("nw-log-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Each LogFile writes into a "logs" subfolder with stdout output off. Its clock lambda reads
  // `now` through `this`, so a test moves time by changing `now` after construction.
  std::unique_ptr<LogFile> make(std::uint64_t maxSize = 1'000'000) {
    LogFileSettings s;
    s.dir = dir / "logs";
    s.maxFileSize = maxSize;
    s.toStdout = false;
    return std::make_unique<LogFile>(s, [this] { return now; });
  }
  // Creates `count` rotated-style files for January days 1 to count at 10:00:00; their names sort
  // in date order, which the pruning expectations rely on.
  void rotatedFixture(int count) {
    fs::create_directories(dir / "logs");
    for (int i = 1; i <= count; ++i) put(dir / "logs" / ("notewarden_2026-01-0" + std::to_string(i) + "_10-00-00.log"), "old\n");
  }

  fs::path dir;
  // The start time that appears in every record and in rotated names such as
  // "..._2026-09-01_22-05-26.log".
  std::chrono::system_clock::time_point now = at(2026, 9, 1, 22, 5, 26);
};

// Each record has the layout [date][time][target][LEVEL] message followed by a newline, in UTC;
// brackets inside the message are kept as they are.
TEST(LogRecord, HasTheDateTimeTargetLevelShapeInUtc) {
  EXPECT_EQ(nw::logging::formatRecord(at(2026, 9, 1, 22, 5, 26), LogLevel::Warn, "notewarden_app_lib", "moved"),
            "[2026-09-01][22:05:26][notewarden_app_lib][WARN] moved\n");
  EXPECT_EQ(nw::logging::formatRecord(at(2027, 1, 2, 3, 4, 5), LogLevel::Error, "webview:App.vue:3", "[app] x"),
            "[2027-01-02][03:04:05][webview:App.vue:3][ERROR] [app] x\n");
}

TEST_F(LogFileTest, FirstStartCreatesTheFolderAndAnEmptyFile) {
  auto log = make();
  log->open();
  EXPECT_TRUE(fs::is_regular_file(dir / "logs" / "notewarden.log"));
  EXPECT_EQ(fs::file_size(dir / "logs" / "notewarden.log"), 0u);
  EXPECT_TRUE(log->rotatedFiles().empty());
}

TEST_F(LogFileTest, WritesWarningsAndErrorsOnly) {
  auto log = make();
  log->open();
  log->write(LogLevel::Trace, "t", "trace");
  log->write(LogLevel::Debug, "t", "debug");
  log->write(LogLevel::Info, "t", "info");
  log->write(LogLevel::Warn, "t", "warn");
  log->write(LogLevel::Error, "t", "error");
  // A value outside the enum's listed levels is dropped like Trace, Debug and Info.
  log->write(static_cast<LogLevel>(7), "t", "out of range");
  EXPECT_EQ(slurp(log->currentPath()), "[2026-09-01][22:05:26][t][WARN] warn\n[2026-09-01][22:05:26][t][ERROR] error\n");
}

// The file holds exactly the 1,000,000-byte limit, so a file equal to the limit already counts as
// full. At open it is renamed with the clock's timestamp, and a new empty file takes its place.
TEST_F(LogFileTest, AFullFileAtStartIsMovedToADatedName) {
  fs::create_directories(dir / "logs");
  put(dir / "logs" / "notewarden.log", std::string(1'000'000, 'x'));
  auto log = make();
  log->open();
  EXPECT_EQ(fs::file_size(log->currentPath()), 0u);
  EXPECT_EQ(names(log->rotatedFiles()), std::vector<std::string>{"notewarden_2026-09-01_22-05-26.log"});
  EXPECT_EQ(fs::file_size(dir / "logs" / "notewarden_2026-09-01_22-05-26.log"), 1'000'000u);
}

// Opening alone prunes to the five newest rotated files: days 1 and 2 are removed even though the
// small current log is not rotated. Files that do not have the rotated name shape are left alone.
TEST_F(LogFileTest, StartWithSevenRotatedFilesAndASmallLogKeepsTheFiveNewest) {
  rotatedFixture(7);
  put(dir / "logs" / "notewarden.log", "small\n");
  put(dir / "logs" / "unrelated.log", "keep me\n");
  auto log = make();
  log->open();
  EXPECT_EQ(names(log->rotatedFiles()),
            (std::vector<std::string>{"notewarden_2026-01-03_10-00-00.log", "notewarden_2026-01-04_10-00-00.log",
                                      "notewarden_2026-01-05_10-00-00.log", "notewarden_2026-01-06_10-00-00.log",
                                      "notewarden_2026-01-07_10-00-00.log"}));
  EXPECT_EQ(slurp(log->currentPath()), "small\n");
  EXPECT_TRUE(fs::exists(dir / "logs" / "unrelated.log"));
}

// Seven old files plus one new rotation makes eight, pruned to five: the new file and January days
// 4 to 7.
TEST_F(LogFileTest, RotationWithSevenRotatedFilesLeavesTheCurrentAndFiveNewest) {
  rotatedFixture(7);
  auto log = make(100);
  log->open();
  // Each record is 32 header bytes ("[2026-09-01][22:05:26][t][WARN] "), plus 60 message bytes and
  // a newline, for 93 in all; two records would be 186.
  std::string msg(60, 'a');
  log->write(LogLevel::Warn, "t", msg);  // 100 bytes at most: fits the empty file
  now += std::chrono::seconds(1);
  log->write(LogLevel::Warn, "t", msg);  // would pass 100: rotate first
  auto rotated = names(log->rotatedFiles());
  ASSERT_EQ(rotated.size(), 5u);
  // The rotated file is named for the clock at rotation time (22:05:27), not for the time of the
  // record it holds (22:05:26).
  EXPECT_EQ(rotated.back(), "notewarden_2026-09-01_22-05-27.log");
  EXPECT_EQ(rotated.front(), "notewarden_2026-01-04_10-00-00.log");
  EXPECT_EQ(slurp(log->currentPath()), "[2026-09-01][22:05:27][t][WARN] " + msg + "\n");
}

// Each record is 33 header bytes, plus 34 message bytes and a newline, for 68, which is over the
// limit of 60. Every write after the first therefore rotates. The second rotation in the same
// second gets the "_1" suffix instead of replacing the first.
TEST_F(LogFileTest, TwoRotationsInOneSecondDoNotOverwriteEachOther) {
  auto log = make(60);
  log->open();
  for (const char* m : {"first record of enough length ....", "second record of enough length ...",
                        "third record of enough length ...."})
    log->write(LogLevel::Error, "t", m);
  auto rotated = log->rotatedFiles();
  ASSERT_EQ(names(rotated), (std::vector<std::string>{"notewarden_2026-09-01_22-05-26.log",
                                                      "notewarden_2026-09-01_22-05-26_1.log"}));
  EXPECT_NE(slurp(rotated[0]).find("first"), std::string::npos);
  EXPECT_NE(slurp(rotated[1]).find("second"), std::string::npos);
  EXPECT_NE(slurp(log->currentPath()).find("third"), std::string::npos);
}

// Rotation happens only when the current file already has content; a single record larger than the
// limit goes into the empty file as it is.
TEST_F(LogFileTest, ARecordLargerThanTheLimitStillLandsInAnEmptyFile) {
  auto log = make(10);
  log->open();
  log->write(LogLevel::Warn, "t", "longer than ten bytes");
  EXPECT_TRUE(log->rotatedFiles().empty());
  EXPECT_NE(slurp(log->currentPath()).find("longer than ten bytes"), std::string::npos);
}

TEST(LogRecord, OneCallIsOneBoundedLineWithoutUrlQueries) {
  const auto when = at(2026, 9, 1, 22, 5, 26);
  struct Case {
    std::string target, message, want;
  } cases[] = {
      {"t", "a\nb\r\tc\x01\x7f", "[t][WARN] a\\nb\\r\\tc\\x01\\x7f\n"},
      {"webview:a\nb", "m", "[webview:a\\nb][WARN] m\n"},
      {"t", "refused https://example.org/p/q?token=secret#frag and http://h/x#y.", "[t][WARN] refused https://example.org/p/q and http://h/x\n"},
      {"t", "no query https://example.org/p, ok", "[t][WARN] no query https://example.org/p, ok\n"},
      {"t", "not a url: a?b#c", "[t][WARN] not a url: a?b#c\n"},
      // An apostrophe belongs to the path; the URL ends at a blank, a quote or an angle bracket.
      {"t", "get https://h/player's/p?token=secret done", "[t][WARN] get https://h/player's/p done\n"},
      {"t", "at <https://h/p?t=s> and \"https://h/q#f\"", "[t][WARN] at <https://h/p> and \"https://h/q\"\n"},
  };
  for (const auto& c : cases) {
    const std::string line = nw::logging::formatRecord(when, LogLevel::Warn, c.target, c.message);
    // substr(22) skips "[2026-09-01][22:05:26]". The cases show that control bytes become \n, \r,
    // \t or \xNN escapes in both the target and the message. They also show that a URL loses its
    // query and fragment up to the URL's end (taking the trailing period with it), and that text
    // without a scheme is untouched.
    EXPECT_EQ(line.substr(22), c.want) << c.message;
  }
  // A long message is cut at a character boundary and says how much was left out.
  std::string big(nw::logging::kMaxMessageBytes - 1, 'x');
  // The "x" run stops one byte short of the limit, followed by a two-byte UTF-8 "é". Cutting at
  // the limit would split that character, so the cut falls before it.
  big += "é" + std::string(20 * 1024 * 1024, 'y');
  const std::string line = nw::logging::formatRecord(when, LogLevel::Error, "t", big);
  EXPECT_LT(line.size(), nw::logging::kMaxMessageBytes + 100);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // The note counts every byte after the kept part: 2 for "é" plus 20,971,520 "y" bytes gives
  // 20,971,522.
  EXPECT_NE(line.find("x [cut: " + std::to_string(big.size() - (nw::logging::kMaxMessageBytes - 1)) + " more bytes left out]\n"),
            std::string::npos);
}

// Everything starts with all permission bits set. After open and write, the folder must be
// owner-only 0700 and every file 0600, including rotated files that existed before. The small
// current log is not rotated here.
TEST_F(LogFileTest, TheFolderAndTheFilesArePrivateAlsoWhenTheyExisted) {
  rotatedFixture(2);
  fs::permissions(dir / "logs", fs::perms::all);
  put(dir / "logs" / "notewarden.log", "old\n");
  fs::permissions(dir / "logs" / "notewarden.log", fs::perms::all);
  auto log = make();
  log->open();
  log->write(LogLevel::Warn, "t", "m");
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(dir / "logs"), fs::perms::owner_all);
  EXPECT_EQ(mode(log->currentPath()), fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& r : log->rotatedFiles()) EXPECT_EQ(mode(r), fs::perms::owner_read | fs::perms::owner_write);
}

// A regular file occupying the folder's path makes open throw runtime_error.
TEST_F(LogFileTest, OpeningFailsWhenTheFolderCannotBeMade) {
  fs::create_directories(dir);
  put(dir / "logs", "a file where the folder should be");
  auto log = make();
  EXPECT_THROW(log->open(), std::runtime_error);
}

// The page's log command: its level numbering and the "webview" target.
class FakeApp : public nw::AppHandle {
 public:
  // Only the log folder path is set; emit and log do nothing, so the plugin's records reach the
  // test only through the file under this folder.
  explicit FakeApp(fs::path logDir) { p_.logDir = std::move(logDir); }
  void emit(const std::string&, const std::string&) override {}
  const nw::AppPaths& paths() const override { return p_; }
  void log(LogLevel, std::string_view, std::string_view) override {}
  nw::StateStore& state() override { return store_; }

 private:
  nw::AppPaths p_;
  nw::StateStore store_;
};

// The settings name no folder; the file read at the end lies under the app's logDir, which the
// plugin receives through initialize.
TEST_F(LogFileTest, PageRecordsCarryTheCallerLocation) {
  LogFileSettings s;
  s.toStdout = false;
  nw::plugins::LogPlugin plugin(s);
  FakeApp app(dir / "logs");
  plugin.initialize(app, nlohmann::json::object());
  struct Case {
    nlohmann::json args;
    bool ok;
  } cases[] = {
      {{{"level", 5}, {"message", "[app] boom"}, {"location", "App.vue:12"}}, true},
      {{{"level", 4}, {"message", "no location"}}, true},
      {{{"level", 4}, {"message", "empty location"}, {"location", ""}}, true},
      {{{"level", 3}, {"message", "info from the page"}, {"location", "x"}}, true},
      {{{"level", 6}, {"message", "bad level"}}, false},
      {{{"level", "5"}, {"message", "text level"}}, false},
      {{{"level", 5}}, false},
      {{{"level", 4294967300ULL}, {"message", "wraps to 4 when read narrow"}}, false},
      {{{"level", -1}, {"message", "negative"}}, false},
      {{{"level", 0}, {"message", "zero"}}, false},
      {{{"level", 4.0}, {"message", "a float"}}, false},
  };
  // Page level 5 is written as ERROR and 4 as WARN; 3 is accepted but not written. Levels 6, 0 and
  // negative values, strings, floats, numbers wider than 32 bits and a missing message are
  // refused.
  for (auto& c : cases) {
    std::optional<bool> ok;
    nw::CommandRequest req{"log", c.args, "main"};
    // handle returns true for every "log" request, whether or not the arguments are valid; the
    // responder records success, and the optional stays empty if it is never called, which fails
    // the check.
    EXPECT_TRUE(plugin.handle(app, req, nw::Responder([&](bool r, std::string) { ok = r; })));
    EXPECT_EQ(ok, c.ok) << c.args.dump();
  }
  std::string text = slurp(dir / "logs" / "notewarden.log");
  EXPECT_NE(text.find("][webview:App.vue:12][ERROR] [app] boom\n"), std::string::npos) << text;
  EXPECT_NE(text.find("][webview][WARN] no location\n"), std::string::npos) << text;
  // An empty location gives the plain "webview" target, the same as no location.
  EXPECT_NE(text.find("][webview][WARN] empty location\n"), std::string::npos) << text;
  // The accepted Info record is absent because the file keeps only warnings and errors.
  EXPECT_EQ(text.find("info from the page"), std::string::npos);
  // Any command other than "log" is not handled and returns false.
  EXPECT_FALSE(plugin.handle(app, {"other", {}, "main"}, nw::Responder()));
}

}  // namespace
