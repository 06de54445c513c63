// The dialog and fs plug-ins together: only files chosen in a dialog are reachable.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_app.h"
#include "plugins/dialog.h"
#include "plugins/plugins.h"
#include "plugins/safe_save.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the comparisons see its exact bytes; a file that cannot
// be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both plug-ins are initialized against the same FakeApp, and the tests rely on a path picked
// through the dialog plug-in then being reachable through the fs plug-in.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake chooser records each request in `seen` and answers at once with `answer`, so the
    // dialog's answer is already set when invoke waits for it.
    dialog = nw::plugins::makeDialogPlugin([this](const nw::plugins::FileDialogRequest& req, auto done) {
      seen.push_back(req);
      done(answer);
    });
    fsPlugin = nw::plugins::makeFsPlugin();
    dialog->initialize(app, json::object());
    fsPlugin->initialize(app, json::object());
  }
  // `chosen` is what the fake dialog returns: a path, an empty string, or nullopt for a cancelled
  // dialog.
  nw::test::Answer pick(const std::string& command, std::optional<std::string> chosen, json args = json::object()) {
    answer = std::move(chosen);
    return nw::test::invoke(*dialog, app, command, std::move(args));
  }
  nw::test::Answer write(const std::string& path, const std::string& text) {
    return nw::test::invoke(*fsPlugin, app, "write_text_file", {{"path", path}, {"contents", text}});
  }
  nw::test::Answer read(const std::string& path) {
    return nw::test::invoke(*fsPlugin, app, "read_text_file", {{"path", path}});
  }

  // Declaration order matters: `tmp` is built before `app`, whose folders derive from
  // `tmp.path()`, and is destroyed after the plug-ins and the app.
  nw::test::TempDir tmp;
  nw::test::FakeApp app{tmp.path()};
  std::unique_ptr<nw::Plugin> dialog, fsPlugin;
  std::optional<std::string> answer;
  std::vector<nw::plugins::FileDialogRequest> seen;
};

TEST_F(Files, DialogPassesItsOptionsAndAnswersThePathOrNull) {
  const auto target = (tmp.path() / "backup.json").string();
  const json options = {{"defaultPath", "notewarden-backup-2026-12-14.json"},
                        {"filters", {{{"name", "Notewarden backup"}, {"extensions", {"json"}}}}}};
  // The dialog answers the chosen path as a JSON string.
  EXPECT_EQ(pick("save", target, options).json, json(target).dump());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].save);
  EXPECT_EQ(seen[0].defaultPath, "notewarden-backup-2026-12-14.json");
  EXPECT_EQ(nw::plugins::qtFilterText(seen[0].filters), "Notewarden backup (*.json)");

  // A cancelled dialog and an empty choice both answer null.
  EXPECT_EQ(pick("open", std::nullopt, {{"multiple", false}, {"directory", false}}).json, "null");
  EXPECT_FALSE(seen[1].save);
  EXPECT_EQ(pick("open", std::string(), json::object()).json, "null");

  // Each request with bad options must be refused before the chooser runs, so `seen` stays at the
  // three dialogs shown above.
  for (const json& bad : {json{{"multiple", true}}, json{{"directory", true}}, json{{"filters", "json"}},
                          json{{"filters", {{{"name", "x"}}}}}, json{{"title", 3}}}) {
    auto out = pick("open", target, bad);
    EXPECT_FALSE(out.ok) << bad.dump();
  }
  EXPECT_EQ(seen.size(), 3u) << "a refused request shows no dialog";
}

TEST_F(Files, ChosenPathCanBeWrittenAndReadBack) {
  const auto target = (tmp.path() / "backup.json").string();
  pick("save", target);
  // Non-ASCII text checks that the contents survive the write and read unchanged, byte for byte.
  const std::string text = "{\n  \"format\": \"notewarden-export\",\n  \"note\": \"é ♯\"\n}";
  EXPECT_EQ(write(target, text).json, "null");
  EXPECT_EQ(slurp(target), text);
  // The read answer is the file's text, encoded as a JSON string.
  EXPECT_EQ(read(target).json, json(text).dump());
  // The same file named another way is the same choice.
  EXPECT_TRUE(read((tmp.path() / "." / "x" / ".." / "backup.json").string()).ok);
  // Overwriting leaves no temporary file behind.
  EXPECT_TRUE(write(target, "second").ok);
  EXPECT_EQ(slurp(target), "second");
  // Only backup.json may remain as a regular file, so the second write left no temporary file in
  // the folder.
  int files = 0;
  for (auto& e : fs::directory_iterator(tmp.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(Files, EveryOtherPathIsRefused) {
  const auto chosen = tmp.path() / "chosen.json";
  pick("open", chosen.string());
  const auto other = tmp.path() / "other.json";
  { std::ofstream(other) << "secret"; }
  // None of these was chosen: a sibling, a bare relative name, a system file, a suffixed name, a
  // path that resolves to the folder, and the empty path.
  for (const std::string& path : {other.string(), std::string("chosen.json"), std::string("/etc/passwd"),
                                  chosen.string() + ".bak", (tmp.path() / "chosen.json" / "..").string(), std::string()}) {
    auto r = read(path);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_NE(r.json.find("was not chosen in a file dialog"), std::string::npos) << r.json;
    EXPECT_FALSE(write(path, "x").ok) << path;
  }
  EXPECT_EQ(slurp(other), "secret");
  // A write without contents and a read without a path are refused as well.
  EXPECT_FALSE(nw::test::invoke(*fsPlugin, app, "write_text_file", {{"path", chosen.string()}}).ok);
  EXPECT_FALSE(nw::test::invoke(*fsPlugin, app, "read_text_file", json::object()).ok);
  // A cancelled dialog grants nothing.
  pick("save", std::nullopt);
  EXPECT_FALSE(write(other.string(), "x").ok);
}

TEST_F(Files, ChosenFileThatIsMissingOrNotAFileFailsWithAReason) {
  const auto missing = tmp.path() / "gone.json";
  pick("open", missing.string());
  auto r = read(missing.string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.json.find("could not read"), std::string::npos) << r.json;
  // The folder itself is chosen, but neither reading nor writing a directory may succeed, and the
  // folder must remain.
  pick("open", tmp.path().string());
  EXPECT_FALSE(read(tmp.path().string()).ok);
  EXPECT_FALSE(write(tmp.path().string(), "x").ok);
  EXPECT_TRUE(fs::is_directory(tmp.path()));
}

TEST(SafeSave, FailureLeavesTheOldFileAndNoLeftovers) {
  nw::test::TempDir tmp;
  const auto dir = tmp.path() / "locked";
  fs::create_directory(dir);
  const auto target = dir / "f.json";
  { std::ofstream(target) << "old"; }
  std::string error;
  {
    nw::test::LockedDir lock(dir);
    // Skipped when the folder can be made neither immutable nor read-only, for example as root on
    // a file system without the immutable flag.
    if (!lock.locked()) GTEST_SKIP() << "cannot make a folder refuse writes here";
    EXPECT_FALSE(nw::safeSave(target, "new", error));
  }
  // rfind at position 0 returns 0 only when the error starts with this prefix.
  EXPECT_EQ(error.rfind("could not write " + target.string() + ": ", 0), 0u) << error;
  EXPECT_EQ(slurp(target), "old");
  // Exactly one entry means the failed save left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(SafeSave, ReplacedFileKeepsItsPermissions) {
  nw::test::TempDir tmp;
  const auto target = tmp.path() / "f.json";
  { std::ofstream(target) << "old"; }
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  std::string error;
  ASSERT_TRUE(nw::safeSave(target, "new", error)) << error;
  EXPECT_EQ(slurp(target), "new");
  // Masking with perms::all drops the non-permission bits, so only owner read and write may
  // remain.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
