// Nesting depth of JSON text, measured without recursion, so that page input can be refused
// before anything that recurses (the parser's consumers, dumps) sees it.
#pragma once

#include <cstddef>
#include <string_view>

namespace nw {

// Arguments and event payloads deeper than this are refused.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when arrays and objects in `text` nest deeper than `limit` (brackets inside strings
// do not count). Text that is not JSON is measured as far as it goes; the parser judges it.
bool jsonDeeperThan(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace nw
