// What window "main" may call: the granted command keys and the URL scopes of the
// opener and of the HTTP client. Fixed at build time; plain C++.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nw::capability {

// A parsed absolute URL of the form scheme://host[:port]/path[?query][#fragment].
struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::optional<unsigned> port;
  std::string path;    // starts with "/"
};

// Strict parse: refuses user-info, backslashes, blanks, control and non-ASCII characters,
// hosts that are not plain DNS names or IPv4 addresses, and bad ports.
std::optional<Url> parseUrl(std::string_view text);

// Pattern "scheme://host/path", host optionally "*." + domain (any subdomain, dot-bounded),
// "*" in the path matching any rest. Matches only the scheme's default port.
bool matchesPattern(std::string_view pattern, const Url& url);

struct Grant {
  std::string_view key;          // "plugin:<group>|<command>"
  std::string_view window;       // window pattern
  int scope;                     // 0: none
};

// Every grant, ordered by key.
std::span<const Grant> grants();
// Allowed URL patterns of a scope (empty for an unknown scope).
std::span<const std::string> scopePatterns(int scope);

// True when `commandKey` is granted to the window `windowLabel` of a local page.
bool isAllowed(std::string_view commandKey, std::string_view windowLabel, bool localPage);

// The gate every command of the page passes before a handler sees it: empty when it may go
// on, else the framework's refusal text. A page that is not the program's own may call
// nothing; of the "plugin:" commands only the granted ones pass.
std::optional<std::string> refusal(std::string_view command, std::string_view windowLabel, bool localPage);
// The framework's answer to a command that no handler knows.
std::string notFound(std::string_view command);

// For a granted command with a URL scope: true when `url` matches one of its allowed
// patterns. False for bad URLs, for commands without a scope and for unknown commands.
bool urlInScope(std::string_view commandKey, std::string_view url);

}  // namespace nw::capability
