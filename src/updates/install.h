// Puts a verified program file in place of the running one: written beside it under a
// temporary name, flushed to disk, then renamed over it, so the old file stays whole until
// the new one is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace nw::updates {

bool replaceExecutable(const std::filesystem::path& target, std::span<const std::uint8_t> contents, std::string& error);

}  // namespace nw::updates
