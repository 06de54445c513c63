/*
 * Parses a version text into numeric major, minor and patch fields plus a pre-release string, and
 * decides whether one parsed version is later than another. parseVersion drops an optional leading
 * v or V and any build suffix after '+'. It then splits off the pre-release part after the first
 * '-' and requires exactly three dot-separated numbers. isNewer compares the numeric triple first
 * and looks at the pre-release text only when the triples are equal; comparePre orders two
 * pre-release strings identifier by identifier.
 */
#include "updates/version.h"

#include <charconv>
#include <vector>

namespace nw::updates {
namespace {

// Accepts 1 to 9 decimal digits with no leading zero ("0" passes, "01" and "" fail), so any
// accepted value is below one billion; from_chars must consume every character, so "1x" fails.
bool number(std::string_view s, unsigned long& out) {
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Returns at least one piece and keeps empty ones: "a..b" gives "a", "", "b", and "" gives a
// single empty piece. The pieces view s's storage.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto i = s.find(sep);
    out.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return out;
    s.remove_prefix(i + 1);
  }
}

bool isNumeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// -1, 0, 1 as a < b, a == b, a > b, for two pre-release parts that are not empty.
int comparePre(std::string_view a, std::string_view b) {
  // Both inputs are split on dots and compared identifier by identifier; the first difference
  // decides.
  auto as = split(a, '.'), bs = split(b, '.');
  for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    const bool an = isNumeric(as[i]), bn = isNumeric(bs[i]);
    if (an && bn) {
      // For digit strings, the shorter one is the smaller number ("9" < "10"); equal lengths fall
      // through to the text compare below.
      if (as[i].size() != bs[i].size()) return as[i].size() < bs[i].size() ? -1 : 1;
    } else if (an != bn) {
      // A numeric identifier sorts before a non-numeric one, so "1" < "alpha".
      return an ? -1 : 1;
    }
    if (const int c = as[i].compare(bs[i]); c != 0) return c < 0 ? -1 : 1;
  }
  // When every shared identifier is equal, the list with more identifiers is later: "beta" <
  // "beta.1".
  if (as.size() == bs.size()) return 0;
  return as.size() < bs.size() ? -1 : 1;
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
  // Texts over 128 characters are refused before any parsing.
  if (text.size() > 128) return std::nullopt;
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata is ignored, so "1.2.3+abc" parses the same as "1.2.3".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  // Only the first '-' splits, so "1.2.3-rc-1" has the pre-release "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
    // "1.2.3-" and pre-releases with empty identifiers such as "a..b" are refused.
    if (v.pre.empty()) return std::nullopt;
    for (auto part : split(v.pre, '.'))
      if (part.empty()) return std::nullopt;
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3 || !number(parts[0], v.major) || !number(parts[1], v.minor) || !number(parts[2], v.patch))
    return std::nullopt;
  return v;
}

bool isNewer(const Version& candidate, const Version& current) {
  const auto a = std::tie(candidate.major, candidate.minor, candidate.patch);
  const auto b = std::tie(current.major, current.minor, current.patch);
  // Tuples compare lexicographically, so 1.10.0 is later than 1.9.9.
  if (a != b) return a > b;
  // If either side is a release, the candidate is newer only when it is the release and current is
  // not: 1.2.3 beats 1.2.3-rc.1, and two equal releases give false.
  if (candidate.pre.empty() || current.pre.empty()) return candidate.pre.empty() && !current.pre.empty();
  return comparePre(candidate.pre, current.pre) > 0;
}

}  // namespace nw::updates
