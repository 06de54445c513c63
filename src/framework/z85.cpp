/*
 * Converts byte strings to and from Z85 text. Every 4 bytes, read as one big-endian 32-bit number,
 * become 5 base-85 digits, most significant first. Decoding reverses this through a lookup table
 * built at compile time from the same alphabet.
 */
#include "framework/z85.h"

#include <array>

namespace nw::z85 {
namespace {
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Maps each byte value to its digit in the alphabet, or to -1 for characters outside it.
constexpr std::array<int, 256> makeReverse() {
  std::array<int, 256> r{};
  for (auto& v : r) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return r;
}
constexpr auto kReverse = makeReverse();
}  // namespace

std::optional<std::string> encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                      (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
    char chunk[5];
    // Fills the chunk from its last digit backwards, so the most significant digit comes first.
    for (int k = 4; k >= 0; --k) {
      chunk[k] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t v = 0;
    for (int k = 0; k < 5; ++k) {
      int d = kReverse[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return std::nullopt;
      v = v * 85 + static_cast<std::uint64_t>(d);
    }
    // Five digits can reach 85^5 - 1 = 4437053125, which is above 2^32 - 1, so a group out of
    // 32-bit range is refused instead of wrapping.
    if (v > 0xFFFFFFFFull) return std::nullopt;
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
  }
  return out;
}

}  // namespace nw::z85
