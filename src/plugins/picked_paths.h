// Files the user chose in a file dialog during this run. The fs plug-in reads and
// writes only these, so the page cannot reach any other file on its own.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>

#include "framework/plugin.h"

namespace nw::plugins {

class PickedPaths {
 public:
  // Remembers a chosen path; returns the form in which it is kept (absolute, resolved).
  std::filesystem::path add(const std::filesystem::path& chosen);
  // True when `path` names a file chosen earlier (compared in resolved form).
  bool contains(const std::filesystem::path& path) const;
  // Absolute path with symbolic links of existing parts resolved and "." / ".." removed.
  static std::filesystem::path resolve(const std::filesystem::path& path);

 private:
  mutable std::mutex mu_;
  std::set<std::filesystem::path> paths_;
};

// The one set of the running application, shared by the dialog and fs plug-ins.
PickedPaths& pickedPaths(AppHandle& app);

}  // namespace nw::plugins
