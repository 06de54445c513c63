// Z85 text encoding (ZeroMQ RFC 32) of byte strings whose length is a multiple of 4.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nw::z85 {

// Empty result when the input length is not a multiple of 4.
std::optional<std::string> encode(std::span<const std::uint8_t> bytes);
// Empty result for bad length or characters outside the alphabet.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace nw::z85
