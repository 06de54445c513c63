/*
 * Moves a former app-data folder into place. When the current folder is absent and a sibling named
 * by the former identifier exists, it renames the sibling to the current path. Presence is judged
 * by whether the status can be read, so an unreadable path counts as absent. A failed rename never
 * throws: it is only logged, with the former path escaped inside quotes.
 */
#include "app/migration.h"

#include <cstdio>
#include <string>
#include <system_error>

namespace nw {
namespace {

// Only "could the attributes be read" matters: any error counts as absent.
bool present(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

// The path as a quoted string, with backslashes, quotes and control characters escaped.
std::string quoted(const std::filesystem::path& p) {
  std::string out = "\"";
  for (const char ch : p.string()) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

void migrate_app_data(AppHandle& app, const std::filesystem::path& currentAppData,
                      std::string_view formerIdentifier) {
  if (currentAppData.empty() || formerIdentifier.empty()) return;
  auto current = currentAppData;
  // "/a/b/" has an empty filename, so it becomes "/a/b" and the sibling is looked up beside "b".
  if (!current.has_filename()) current = current.parent_path();  // a trailing separator
  if (present(current)) return;
  const auto parent = current.parent_path();
  // At a root, parent_path returns the path itself, and there is no sibling to move.
  if (parent.empty() || parent == current) return;
  const auto former = parent / std::string(formerIdentifier);
  if (!present(former)) return;

  std::error_code ec;
  // The error_code overload reports failure in ec instead of throwing, so start-up goes on.
  std::filesystem::rename(former, current, ec);
  if (ec) {
    app.log(LogLevel::Warn, "notewarden_app_lib",
            "app-data migration from " + quoted(former) + " failed: " + ec.message() + " (os error " +
                std::to_string(ec.value()) + ")");
  }
}

}  // namespace nw
