/*
 * Resolves the per-user configuration, data and log folders of an application identifier from the
 * environment, read through a replaceable lookup function. The one-argument overload reads the
 * process environment. Each base folder comes from its XDG variable when that holds an absolute
 * path, otherwise from HOME plus a fixed relative folder.
 */
#include "framework/paths.h"

#include <cstdlib>

namespace nw {
namespace {
std::optional<std::filesystem::path> baseDir(const EnvLookup& env, std::string_view xdgVar,
                                             std::string_view homeRelative) {
  // XDG: a relative value is invalid and must be ignored.
  if (auto v = env(xdgVar); v && !v->empty() && std::filesystem::path(*v).is_absolute()) return std::filesystem::path(*v);
  // An empty or relative HOME gives no folder either.
  if (auto home = env("HOME"); home && !home->empty() && std::filesystem::path(*home).is_absolute())
    return std::filesystem::path(*home) / std::filesystem::path(homeRelative);
  return std::nullopt;
}
}  // namespace

std::optional<AppPaths> resolveAppPaths(std::string_view identifier, const EnvLookup& env) {
  auto config = baseDir(env, "XDG_CONFIG_HOME", ".config");
  auto data = baseDir(env, "XDG_DATA_HOME", ".local/share");
  // Both bases are required; finding only one still gives no result.
  if (!config || !data) return std::nullopt;
  AppPaths p;
  p.appData = *config / std::string(identifier);
  p.localData = *data / std::string(identifier);
  p.logDir = p.localData / "logs";
  return p;
}

std::optional<AppPaths> resolveAppPaths(std::string_view identifier) {
  return resolveAppPaths(identifier, [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace nw
