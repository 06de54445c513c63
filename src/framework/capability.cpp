/*
 * Decides which commands the page may run and which URLs the scoped commands may reach, all from
 * tables fixed at build time. refusal is the gate: a non-local page is refused outright, and a
 * "plugin:" command needs a grant in kGrants, found by binary search, for the calling window.
 * urlInScope parses the URL strictly and tests it against the pattern list that the grant's scope
 * number selects. The maker domain and the account-service origins come from build macros.
 */
#include "framework/capability.h"

#include <algorithm>
#include <array>

#ifndef NW_CFG_makerDomain
#error "NW_CFG_makerDomain must be defined by the build"
#endif

namespace nw::capability {
namespace {

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ASCII-only lowering that does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A DNS name of labels [a-z0-9-], no empty label, no leading/trailing hyphen; or an IPv4 address.
bool validHost(std::string_view h) {
  // Labels are split at each dot. A leading, trailing or doubled dot yields an empty label and
  // fails. An IPv4 address passes because its labels are digits. Upper case is refused here, so
  // callers lower the host first.
  if (h.empty() || h.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = h.find('.', start);
    std::string_view label = h.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!isLowerAlnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

// parseUrl drops an explicit port equal to this value. Other schemes get 0 here.
unsigned defaultPort(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  return 0;
}

constexpr std::string_view kMaker = NW_CFG_makerDomain;

// Scope 1: the bare domain and its subdomains need separate patterns, because "*." does not match
// the bare domain.
const std::array<std::string, 4> kOpenerScope = {
    "https://" + std::string(kMaker) + "/*",
    "https://*." + std::string(kMaker) + "/*",
    std::string("https://github.com/*"),
    std::string("https://creativecommons.org/*"),
};
// Shared by scopes 2 to 6, the HTTP fetch commands.
const std::array<std::string, 2> kHttpScope = {
    std::string(NW_CFG_accountServiceOrigin) + "/*",
    std::string(NW_CFG_accountServiceStagingOrigin) + "/*",
};

// G grants a key to window "main" with no URL scope. S adds a scope number, which scopePatterns
// maps to a pattern list.
#define G(key) Grant{key, "main", 0}
#define S(key, scope) Grant{key, "main", scope}
// Ordered by key (byte order); checked at start-up by the unit tests.
constexpr std::array kGrants = {
    G("plugin:app|app_framework_version"),
    G("plugin:app|bundle_type"),
    G("plugin:app|identifier"),
    G("plugin:app|name"),
    G("plugin:app|register_listener"),
    G("plugin:app|remove_listener"),
    G("plugin:app|supports_multiple_windows"),
    G("plugin:app|version"),
    G("plugin:dialog|open"),
    G("plugin:dialog|save"),
    G("plugin:event|emit"),
    G("plugin:event|emit_to"),
    G("plugin:event|listen"),
    G("plugin:event|unlisten"),
    G("plugin:fs|read_text_file"),
    G("plugin:fs|write_text_file"),
    S("plugin:http|fetch", 2),
    S("plugin:http|fetch_cancel", 3),
    S("plugin:http|fetch_cancel_body", 6),
    S("plugin:http|fetch_read_body", 5),
    S("plugin:http|fetch_send", 4),
    G("plugin:image|from_bytes"),
    G("plugin:image|from_path"),
    G("plugin:image|new"),
    G("plugin:image|rgba"),
    G("plugin:image|size"),
    G("plugin:log|log"),
    G("plugin:menu|append"),
    G("plugin:menu|create_default"),
    G("plugin:menu|get"),
    G("plugin:menu|insert"),
    G("plugin:menu|is_checked"),
    G("plugin:menu|is_enabled"),
    G("plugin:menu|items"),
    G("plugin:menu|new"),
    G("plugin:menu|popup"),
    G("plugin:menu|prepend"),
    G("plugin:menu|remove"),
    G("plugin:menu|remove_at"),
    G("plugin:menu|set_accelerator"),
    G("plugin:menu|set_as_app_menu"),
    G("plugin:menu|set_as_help_menu_for_nsapp"),
    G("plugin:menu|set_as_window_menu"),
    G("plugin:menu|set_as_windows_menu_for_nsapp"),
    G("plugin:menu|set_checked"),
    G("plugin:menu|set_enabled"),
    G("plugin:menu|set_icon"),
    G("plugin:menu|set_text"),
    G("plugin:menu|text"),
    S("plugin:opener|open_url", 1),
    G("plugin:path|basename"),
    G("plugin:path|dirname"),
    G("plugin:path|extname"),
    G("plugin:path|is_absolute"),
    G("plugin:path|join"),
    G("plugin:path|normalize"),
    G("plugin:path|resolve"),
    G("plugin:path|resolve_directory"),
    G("plugin:process|restart"),
    G("plugin:resources|close"),
    G("plugin:sql|close"),
    G("plugin:sql|execute"),
    G("plugin:sql|select"),
    G("plugin:tray|get_by_id"),
    G("plugin:tray|new"),
    G("plugin:tray|remove_by_id"),
    G("plugin:tray|set_icon"),
    G("plugin:tray|set_icon_as_template"),
    G("plugin:tray|set_icon_with_as_template"),
    G("plugin:tray|set_menu"),
    G("plugin:tray|set_show_menu_on_left_click"),
    G("plugin:tray|set_temp_dir_path"),
    G("plugin:tray|set_title"),
    G("plugin:tray|set_tooltip"),
    G("plugin:tray|set_visible"),
    G("plugin:updater|check"),
    G("plugin:updater|download"),
    G("plugin:updater|download_and_install"),
    G("plugin:updater|install"),
    G("plugin:webview|get_all_webviews"),
    G("plugin:webview|internal_toggle_devtools"),
    G("plugin:webview|webview_position"),
    G("plugin:webview|webview_size"),
    G("plugin:window|activity_name"),
    G("plugin:window|available_monitors"),
    G("plugin:window|close"),
    G("plugin:window|current_monitor"),
    G("plugin:window|cursor_position"),
    G("plugin:window|destroy"),
    G("plugin:window|get_all_windows"),
    G("plugin:window|inner_position"),
    G("plugin:window|inner_size"),
    G("plugin:window|internal_toggle_maximize"),
    G("plugin:window|is_always_on_top"),
    G("plugin:window|is_closable"),
    G("plugin:window|is_decorated"),
    G("plugin:window|is_enabled"),
    G("plugin:window|is_focused"),
    G("plugin:window|is_fullscreen"),
    G("plugin:window|is_maximizable"),
    G("plugin:window|is_maximized"),
    G("plugin:window|is_minimizable"),
    G("plugin:window|is_minimized"),
    G("plugin:window|is_resizable"),
    G("plugin:window|is_visible"),
    G("plugin:window|maximize"),
    G("plugin:window|minimize"),
    G("plugin:window|monitor_from_point"),
    G("plugin:window|outer_position"),
    G("plugin:window|outer_size"),
    G("plugin:window|primary_monitor"),
    G("plugin:window|scale_factor"),
    G("plugin:window|scene_identifier"),
    G("plugin:window|start_dragging"),
    G("plugin:window|theme"),
    G("plugin:window|title"),
    G("plugin:window|toggle_maximize"),
    G("plugin:window|unmaximize"),
};
#undef G
#undef S

// The binary search relies on kGrants being sorted by byte order. An entry out of order may not be
// found, and its command is then refused.
const Grant* findGrant(std::string_view key) {
  auto it = std::lower_bound(kGrants.begin(), kGrants.end(), key,
                             [](const Grant& g, std::string_view k) { return g.key < k; });
  return (it != kGrants.end() && it->key == key) ? &*it : nullptr;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '\\') return std::nullopt;
  }
  // Requires "://" after a non-empty scheme, so "mailto:x" and "://a" both fail.
  auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Url url;
  for (char c : text.substr(0, colon)) {
    char l = lower(c);
    if (!(isLowerAlnum(l) || l == '+' || l == '-' || l == '.')) return std::nullopt;
    url.scheme += l;
  }
  if (!(url.scheme[0] >= 'a' && url.scheme[0] <= 'z')) return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // user-info
  std::string_view hostPart = authority;
  auto portSep = authority.find(':');
  if (portSep != std::string_view::npos) {
    hostPart = authority.substr(0, portSep);
    std::string_view port = authority.substr(portSep + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned p = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + unsigned(c - '0');
    }
    if (p > 65535) return std::nullopt;
    if (p != defaultPort(url.scheme)) url.port = p;
  }
  for (char c : hostPart) url.host += lower(c);
  if (!validHost(url.host)) return std::nullopt;
  std::size_t pathEnd = tail.find_first_of("?#");
  url.path = std::string(tail.substr(0, pathEnd));
  if (url.path.empty()) url.path = "/";
  return url;
}

bool matchesPattern(std::string_view pattern, const Url& url) {
  auto colon = pattern.find("://");
  if (colon == std::string_view::npos) return false;
  // The pattern's scheme is compared verbatim with the already-lowered URL scheme. A URL with a
  // non-default port fails every pattern.
  if (pattern.substr(0, colon) != url.scheme) return false;
  std::string_view rest = pattern.substr(colon + 3);
  auto slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  if (url.port) return false;
  if (host.starts_with("*.")) {
    // `domain` keeps its leading dot, so "*.example.org" matches "a.example.org" but neither
    // "example.org" (not longer) nor "badexample.org" (no dot boundary).
    std::string_view domain = host.substr(1);  // ".example.org"
    if (url.host.size() <= domain.size() || !std::string_view(url.host).ends_with(domain)) return false;
  } else if (host != url.host) {
    return false;
  }
  // "*" matches any rest; other characters match themselves.
  auto star = path.find('*');
  if (star == std::string_view::npos) return url.path == path;
  return std::string_view(url.path).starts_with(path.substr(0, star));
}

std::span<const Grant> grants() { return kGrants; }

std::span<const std::string> scopePatterns(int scope) {
  if (scope == 1) return kOpenerScope;
  if (scope >= 2 && scope <= 6) return kHttpScope;
  return {};
}

// The window is compared by equality with the grant's window.
bool isAllowed(std::string_view commandKey, std::string_view windowLabel, bool localPage) {
  if (!localPage) return false;
  const Grant* g = findGrant(commandKey);
  return g && g->window == windowLabel;
}

bool urlInScope(std::string_view commandKey, std::string_view url) {
  const Grant* g = findGrant(commandKey);
  // Unknown keys and unscoped grants fail before any parsing.
  if (!g || g->scope == 0) return false;
  auto parsed = parseUrl(url);
  if (!parsed) return false;
  for (const auto& p : scopePatterns(g->scope))
    if (matchesPattern(p, *parsed)) return true;
  return false;
}

// Commands without the "plugin:" prefix pass for a local page without a grant lookup. Example:
// "plugin:fs|read_text_file" passes from "main", but from a window "other" it gets "Command
// plugin:fs|read_text_file not allowed by ACL".
std::optional<std::string> refusal(std::string_view command, std::string_view windowLabel, bool localPage) {
  const bool pluginCommand = command.starts_with("plugin:");
  if (!localPage || (pluginCommand && !isAllowed(command, windowLabel, localPage)))
    return "Command " + std::string(command) + " not allowed by ACL";
  return std::nullopt;
}

std::string notFound(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace nw::capability
