// JSON text written directly, for answers too large to build as a document first.
#pragma once

#include <string>
#include <string_view>

namespace nw {

// Appends `text` to `out` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace nw
