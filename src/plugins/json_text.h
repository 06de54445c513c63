// JSON text written directly, for answers too large to build as a document first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nw {

// Appends `text` to `out` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view text);
// The same, but stops as soon as `out` has grown past `cap` bytes, and then answers false
// (what was written by then stays): a large text never grows the answer far past its cap.
bool appendJsonStringWithin(std::string& out, std::string_view text, std::size_t cap);

}  // namespace nw
