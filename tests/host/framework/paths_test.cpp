/*
 * Checks how resolveAppPaths picks its folders from an environment lookup: absolute
 * XDG_CONFIG_HOME and XDG_DATA_HOME win, otherwise HOME/.config and HOME/.local/share are used,
 * and the log folder is always logs under the local data folder.
 */
#include "framework/paths.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The lookup copies the map, so it outlives the argument; a name not in the map gives nullopt,
// which plays the part of an unset variable.
nw::EnvLookup env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AppPaths, FollowTheXdgFoldersAndFallBackToHome) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string appData, localData;
  } cases[] = {
      {{{"HOME", "/h"}}, "/h/.config/id", "/h/.local/share/id"},
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, "/c/id", "/d/id"},
      // A relative XDG value is invalid and ignored; so is an empty one.
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", ""}}, "/h/.config/id", "/h/.local/share/id"},
  };
  for (const auto& c : cases) {
    auto p = nw::resolveAppPaths("id", env(c.vars));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->appData, c.appData);
    EXPECT_EQ(p->localData, c.localData);
    EXPECT_EQ(p->logDir, std::filesystem::path(c.localData) / "logs");
  }
}

TEST(AppPaths, NothingWithoutHomeOrXdg) {
  EXPECT_FALSE(nw::resolveAppPaths("id", env({})));
  EXPECT_FALSE(nw::resolveAppPaths("id", env({{"XDG_CONFIG_HOME", "/c"}})));
}

}  // namespace
