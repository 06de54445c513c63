// Per-user folders of an application identifier, resolved from the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/plugin.h"

namespace nw {

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Linux: roaming app data and configuration = $XDG_CONFIG_HOME/<id> (default ~/.config),
// local app data = $XDG_DATA_HOME/<id> (default ~/.local/share), logs under it.
// Empty result when neither the XDG variable nor HOME gives an absolute folder.
std::optional<AppPaths> resolveAppPaths(std::string_view identifier, const EnvLookup& env);
std::optional<AppPaths> resolveAppPaths(std::string_view identifier);

}  // namespace nw
