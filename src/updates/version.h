// Version texts of the form major.minor.patch, optionally with a leading "v" and a
// pre-release or build suffix ("1.2.3-beta.1", "1.2.3+abc").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace nw::updates {

struct Version {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release part without the hyphen; empty for a release
};

std::optional<Version> parseVersion(std::string_view text);

// True when `candidate` is a later version than `current` (a pre-release sorts before its
// release; pre-release parts compare as text, numeric identifiers by value).
bool isNewer(const Version& candidate, const Version& current);

}  // namespace nw::updates
