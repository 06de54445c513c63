// The update manifest as the updater reads it: only the fields it acts on are taken from
// the server's text, so nothing else of it (however large or deep) is kept or written out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nw::updates {

struct Manifest {
  std::string version;
  std::string notes;  // empty when the manifest has none
  std::string date;   // empty when the manifest has none
  // This platform's package, as far as the manifest gives it.
  enum class Entry { NoPlatforms, Missing, Incomplete, Found } entry = Entry::NoPlatforms;
  std::string url;        // when Found
  std::string signature;  // when Found
};

struct ManifestReading {
  std::optional<Manifest> manifest;
  std::string error;  // why the text is not a usable manifest, when there is none
};

// Reads `text`; `platform` names the entry of "platforms" to take ("linux-x86_64").
// Text nested deeper than the command bridge's own limit is refused before it is parsed.
ManifestReading readManifest(std::string_view text, const std::string& platform);

}  // namespace nw::updates
