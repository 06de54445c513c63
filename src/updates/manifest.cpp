/*
 * Turns the update server's text into a Manifest that holds only the version, notes, date and this
 * platform's url and signature, or into an error saying why there is none. Depth is checked before
 * parsing. Parsing runs without exceptions, so malformed JSON becomes a discarded value that fails
 * the object test.
 */
#include "updates/manifest.h"

#include <nlohmann/json.hpp>

#include "framework/json_depth.h"

namespace nw::updates {

ManifestReading readManifest(std::string_view text, const std::string& platform) {
  ManifestReading out;
  if (jsonDeeperThan(text)) {
    out.error = "it is nested too deeply";
    return out;
  }
  const nlohmann::json m = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!m.is_object()) {
    out.error = "it is not a JSON object";
    return out;
  }
  const auto text_of = [&m](const char* key) -> std::optional<std::string> {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Manifest r;
  auto version = text_of("version");
  if (!version) {
    out.error = "it names no version";
    return out;
  }
  r.version = *version;
  r.notes = text_of("notes").value_or("");
  r.date = text_of("pub_date").value_or("");
  if (auto platforms = m.find("platforms"); platforms != m.end() && platforms->is_object()) {
    // Once a platforms object exists, NoPlatforms gives way to Missing. For example,
    // {"linux-aarch64":{...}} read for "linux-x86_64" ends as Missing.
    r.entry = Manifest::Entry::Missing;
    if (auto entry = platforms->find(platform); entry != platforms->end()) {
      const auto field = [&entry](const char* key) -> const std::string* {
        if (!entry->is_object()) return nullptr;
        auto it = entry->find(key);
        // A pointer into `m` avoids a copy. A url or signature that is not a string counts as
        // absent, which makes the entry Incomplete.
        return it != entry->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
      };
      const std::string* url = field("url");
      const std::string* signature = field("signature");
      if (url && signature) {
        r.entry = Manifest::Entry::Found;
        r.url = *url;
        r.signature = *signature;
      } else {
        r.entry = Manifest::Entry::Incomplete;
      }
    }
  }
  out.manifest = std::move(r);
  return out;
}

}  // namespace nw::updates
