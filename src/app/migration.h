// Carries over the app-data folder of the program's former identifier.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/plugin.h"

namespace nw {

// Renames <parent>/<formerIdentifier> to currentAppData when the current folder is
// missing and the former one exists. Never fails; a failed rename is logged as a warning.
void migrate_app_data(AppHandle& app, const std::filesystem::path& currentAppData,
                      std::string_view formerIdentifier);

}  // namespace nw
