/*
 * Tests migrate_app_data, which moves the former app-data folder, a sibling named kFormer, to the
 * current path when only the former one exists, and otherwise leaves both folders alone. It logs
 * nothing when the move succeeds or nothing moves; a failed rename logs exactly one warning
 * through the FakeApp, naming the quoted former path and the system's error, and leaves the former
 * folder in place.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/migration.h"
#include "fake_app.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormer = "example.works.notewarden";

// These paths match the appData folder that FakeApp builds from the same root; the tests still
// pass the current path explicitly.
class Migration : public ::testing::Test {
 protected:
  fs::path parent() const { return tmp.path() / "config"; }
  fs::path current() const { return parent() / "example.studios.notewarden"; }
  fs::path former() const { return parent() / kFormer; }
  void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  nw::test::TempDir tmp;
  nw::test::FakeApp app{tmp.path()};
};

TEST_F(Migration, FormerFolderMovesWhenTheCurrentOneIsMissing) {
  put(former() / "notewarden.db", "history");
  put(former() / "sub" / "x", "y");
  // The whole tree, subfolders included, must arrive under the current path without any log line.
  nw::migrate_app_data(app, current(), kFormer);
  EXPECT_FALSE(fs::exists(former()));
  std::ifstream in(current() / "notewarden.db");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "history");
  EXPECT_TRUE(fs::exists(current() / "sub" / "x"));
  EXPECT_TRUE(app.logs.empty());
}

TEST_F(Migration, NothingMovesWhenBothExistOrNeither) {
  put(former() / "notewarden.db", "old");
  put(current() / "notewarden.db", "new");
  nw::migrate_app_data(app, current(), kFormer);
  EXPECT_TRUE(fs::exists(former() / "notewarden.db"));
  EXPECT_TRUE(fs::exists(current() / "notewarden.db"));

  nw::test::TempDir empty;
  // With neither folder present, nothing is created, not even the parent folder.
  nw::migrate_app_data(app, empty.path() / "config" / "example.studios.notewarden", kFormer);
  EXPECT_FALSE(fs::exists(empty.path() / "config"));
  // An empty current path must also end without a throw or a log line.
  nw::migrate_app_data(app, fs::path(), kFormer);
  EXPECT_TRUE(app.logs.empty());
}

TEST_F(Migration, FailedRenameWritesOneWarningAndGoesOn) {
  put(former() / "notewarden.db", "history");
  {
    // Root may rename inside a read-only parent, but not an immutable folder.
    nw::test::LockedDir lock(::geteuid() == 0 ? former() : parent());
    if (!lock.locked()) GTEST_SKIP() << "cannot make the rename fail here";
    nw::migrate_app_data(app, current(), kFormer);
    ASSERT_EQ(app.logs.size(), 1u);
    EXPECT_EQ(app.logs[0].level, nw::LogLevel::Warn);
    EXPECT_EQ(app.logs[0].target, "notewarden_app_lib");
    // The message ends with the system's error text, which is what LockedDir records for the kind
    // of lock it managed to set.
    EXPECT_EQ(app.logs[0].message, "app-data migration from \"" + former().string() + "\" failed: " + lock.error);
  }
  EXPECT_TRUE(fs::exists(former() / "notewarden.db"));
  EXPECT_FALSE(fs::exists(current()));
}

TEST_F(Migration, FailedRenameQuotesThePathInItsWarning) {
  // A dangling link where the current folder belongs has no readable attributes, so
  // the migration runs, and the rename of a folder onto it fails for any user.
  const auto odd = tmp.path() / "a\\b \"q\"";
  const auto cur = odd / "example.studios.notewarden";
  put(odd / kFormer / "notewarden.db", "history");
  // The link's target never exists, so the current folder reads as missing, but renaming a folder
  // onto the link fails.
  fs::create_symlink(odd / "nowhere", cur);
  nw::migrate_app_data(app, cur, kFormer);
  ASSERT_EQ(app.logs.size(), 1u);
  EXPECT_EQ(app.logs[0].level, nw::LogLevel::Warn);
  EXPECT_EQ(app.logs[0].target, "notewarden_app_lib");
  std::string quoted = (odd / kFormer).string();
  std::string escaped;
  // Escapes backslashes and double quotes the way the warning is expected to; for example a\b
  // becomes a\\b.
  for (char c : quoted) escaped += c == '\\' ? std::string("\\\\") : c == '"' ? std::string("\\\"") : std::string(1, c);
  EXPECT_EQ(app.logs[0].message,
            "app-data migration from \"" + escaped + "\" failed: Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(odd / kFormer / "notewarden.db"));
}

}  // namespace
