#pragma once

#include <string>
#include <vector>

namespace nw::midi {

// The port list as compact JSON: an array of strings in the given order.
std::string portListJson(const std::vector<std::string>& names);

}  // namespace nw::midi
