// Writes a whole file so that readers see either the old content or the new one,
// never a torn mix: the bytes go to a temporary file beside the target, which is
// flushed to disk and then renamed over it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nw {

// Returns true on success; otherwise false with a plain-text reason in `error`.
bool safeSave(const std::filesystem::path& target, std::string_view bytes, std::string& error);

}  // namespace nw
