// The embedded user-interface files: a static read-only table of brotli streams reached
// through a perfect hash, and the rules that turn a request path into a response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nw {

struct AssetEntry {
  const char* key;
  std::uint32_t keyLen;
  std::uint64_t offset;   // into the blob
  std::uint64_t size;     // compressed bytes
  std::uint64_t rawSize;  // uncompressed bytes
};

struct PageHashes {
  const char* page;
  const char* const* hashes;
  std::size_t count;
};

// Emitted by the build (scripts/embed-assets.mjs).
struct AssetTable {
  std::uint64_t seed;
  const AssetEntry* entries;
  std::size_t count;
  const std::uint32_t* disps;  // two per bucket
  std::size_t buckets;
  const unsigned char* blob;
  const char* const* scriptHashes;
  std::size_t scriptHashCount;
  const PageHashes* pages;
  std::size_t pageCount;
};

std::uint64_t assetHash(std::uint64_t seed, std::string_view key);

class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(const AssetTable& table) : t_(table) {}

  // Uncompressed bytes of a key ("/" is prepended when missing), or nothing.
  std::optional<std::string> find(std::string_view key) const;
  // Every (key, uncompressed bytes), in table order.
  std::vector<std::pair<std::string, std::string>> list() const;
  // The script hashes followed by the page's own hashes.
  std::vector<std::string> scriptHashesFor(std::string_view pageKey) const;
  std::size_t size() const { return t_.count; }

 private:
  const AssetEntry* lookup(std::string_view key) const;
  const AssetTable& t_;
};

// Content-security policy as ordered directives, each with its ordered sources.
using CspPolicy = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct ServedAsset {
  std::string key;          // the key that was served
  std::string contentType;
  std::string csp;          // the policy applied to an HTML page, else empty
  std::string body;
};

// Request path (as in the URL, query and fragment allowed) to a response; nothing when even
// "index.html" is missing.
std::optional<ServedAsset> serveAsset(const EmbeddedAssets& assets, std::string_view urlPath, const CspPolicy& policy);

// Helpers exposed for tests.
std::string percentDecodeLossy(std::string_view s);
std::string utf8Lossy(std::string_view bytes);
std::string contentTypeFor(std::string_view key, std::string_view bytes);
std::string buildCsp(const CspPolicy& policy, const std::vector<std::string>& scriptHashes);
// Inserts the policy as a meta element first in <head> (or at the start when there is no head).
std::string injectCspMeta(std::string_view html, std::string_view csp);

}  // namespace nw
