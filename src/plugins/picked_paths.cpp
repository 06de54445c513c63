/*
 * Keeps a mutex-guarded set of resolved paths. add and contains both go through resolve, so a path
 * matches only in the same resolved form.
 */
#include "plugins/picked_paths.h"

namespace nw::plugins {

std::filesystem::path PickedPaths::resolve(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // If the absolute form cannot be made, the input is only normalized lexically.
  if (ec) return path.lexically_normal();
  auto resolved = std::filesystem::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : resolved;
}

std::filesystem::path PickedPaths::add(const std::filesystem::path& chosen) {
  auto key = resolve(chosen);
  std::lock_guard lock(mu_);
  paths_.insert(key);
  return key;
}

bool PickedPaths::contains(const std::filesystem::path& path) const {
  // Relative and empty paths are refused before resolving, so the current folder cannot create a
  // match.
  if (path.empty() || !path.is_absolute()) return false;
  const auto key = resolve(path);
  std::lock_guard lock(mu_);
  return paths_.count(key) > 0;
}

PickedPaths& pickedPaths(AppHandle& app) {
  app.state().manage(std::make_shared<PickedPaths>());  // keeps the first one
  return *app.state().get<PickedPaths>();
}

}  // namespace nw::plugins
