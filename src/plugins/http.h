// The page's HTTP client: requests to the account service only, within the capability's
// URL scope, answered in steps (start, send, read the body) so a request can be cancelled.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/plugin.h"

namespace nw::plugins {

// True when the URL lies inside the fetch commands' scope.
using HttpScopeCheck = std::function<bool(std::string_view url)>;

std::unique_ptr<Plugin> makeHttpPlugin(HttpScopeCheck inScope);

// The largest response body kept for the page; a longer one fails the request.
inline constexpr long long kHttpMaxBodyBytes = 8 * 1024 * 1024;
// Connection time-out when the page names none: connecting only, TLS handshake included.
inline constexpr int kHttpDefaultConnectTimeoutMs = 15'000;
// The whole request, from sending to the last byte of the answer.
inline constexpr int kHttpRequestLimitMs = 30'000;

// Test hooks (test build only). The service origin a request is sent to instead of the
// production one, from NOTEWARDEN_TEST_SERVICE_ORIGIN (e.g. "https://127.0.0.1:4431"), applied
// after the scope check; nothing when unset.
std::optional<std::string> testServiceOrigin();
// A PEM file of extra trusted certificates (the local stand-in's), from NOTEWARDEN_TEST_CA.
std::optional<std::string> testTrustedCaFile();

}  // namespace nw::plugins
