/*
 * Serves the embedded interface files. A request path is normalised and tried against a fixed list
 * of candidate keys. Each key is hashed to one table slot, checked against the stored key and
 * decompressed. HTML bodies are made valid UTF-8 and given a content-security-policy meta element,
 * built from the configured directives plus the table's global and per-page script hashes. Other
 * bodies go out unchanged, typed by their first bytes or by their extension.
 */
#include "framework/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace nw {

// Must match the hashing used to lay out the table, since each bucket's displacements only work
// for these exact values. Key bytes are folded in by xor then multiply, starting from a value
// mixed with the seed.
std::uint64_t assetHash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // Final avalanche so that the three parts below are well mixed.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

const AssetEntry* EmbeddedAssets::lookup(std::string_view key) const {
  if (t_.count == 0 || t_.buckets == 0) return nullptr;
  std::uint64_t h = assetHash(t_.seed, key);
  // The low 21 bits choose the bucket; the next 21 and the top 22 bits combine with that bucket's
  // two displacements.
  std::uint64_t g = h & 0x1fffff, f1 = (h >> 21) & 0x1fffff, f2 = h >> 42;
  std::size_t bucket = g % t_.buckets;
  std::uint64_t d1 = t_.disps[2 * bucket], d2 = t_.disps[2 * bucket + 1];
  // Example: with 10 entries, f2 = 7, f1 = 3 and displacements 2 and 1, the slot is (7 + 3*2 + 1)
  // % 10 = 4.
  std::size_t idx = (f2 + f1 * d1 + d2) % t_.count;
  const AssetEntry& e = t_.entries[idx];
  // Every key, known or not, lands on some slot, so the stored key is compared byte for byte to
  // reject absent ones.
  if (e.keyLen != key.size() || std::memcmp(e.key, key.data(), key.size()) != 0) return nullptr;
  return &e;
}

namespace {
// A decoder error, or a length other than the recorded rawSize, gives nothing rather than partial
// bytes.
std::optional<std::string> inflate(const AssetTable& t, const AssetEntry& e) {
  std::string out(e.rawSize, '\0');
  std::size_t decoded = out.size();
  auto res = BrotliDecoderDecompress(e.size, t.blob + e.offset, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (res != BROTLI_DECODER_RESULT_SUCCESS || decoded != e.rawSize) return std::nullopt;
  return out;
}
}  // namespace

std::optional<std::string> EmbeddedAssets::find(std::string_view key) const {
  std::string k;
  // Table keys begin with "/". `key` is rebound to the local copy `k`, which lives until the
  // lookup is done.
  if (!key.starts_with('/')) {
    k = "/";
    k += key;
    key = k;
  }
  const AssetEntry* e = lookup(key);
  if (!e) return std::nullopt;
  return inflate(t_, *e);
}

std::vector<std::pair<std::string, std::string>> EmbeddedAssets::list() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < t_.count; ++i) {
    const auto& e = t_.entries[i];
    if (auto bytes = inflate(t_, e)) out.emplace_back(std::string(e.key, e.keyLen), std::move(*bytes));
  }
  return out;
}

std::vector<std::string> EmbeddedAssets::scriptHashesFor(std::string_view pageKey) const {
  // A page's own hashes are added only when pageKey equals its stored name exactly, leading "/"
  // included.
  std::vector<std::string> out(t_.scriptHashes, t_.scriptHashes + t_.scriptHashCount);
  for (std::size_t i = 0; i < t_.pageCount; ++i)
    if (pageKey == t_.pages[i].page) out.insert(out.end(), t_.pages[i].hashes, t_.pages[i].hashes + t_.pages[i].count);
  return out;
}

// Each escape becomes one raw byte, e.g. "%C3%A9" gives C3 A9. Such bytes need not form valid
// UTF-8, so the result passes through utf8Lossy.
std::string percentDecodeLossy(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      bytes += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  return utf8Lossy(bytes);
}

std::string utf8Lossy(std::string_view bytes) {
  // Invalid UTF-8 sequences become U+FFFD.
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len > 1) {
      std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
      // Overlong forms, code points past U+10FFFF and surrogates are refused. Example: C3 A9 gives
      // (0x03 << 6) | 0x29 = 0xE9, which is kept; C0 80 gives 0, which is overlong.
      ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
           !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so C0 80 becomes two replacement characters.
      i += 1;
    }
  }
  return out;
}

std::string contentTypeFor(std::string_view key, std::string_view b) {
  auto starts = [&](std::string_view sig, std::size_t at = 0) { return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig; };
  // Byte signatures win over the extension, except for .svg keys, so an SVG that opens with an XML
  // declaration is not typed text/xml.
  if (!key.ends_with(".svg")) {
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts("\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "image/gif";
    if (starts("RIFF"sv) && starts("WEBP"sv, 8)) return "image/webp";
    if (starts("RIFF"sv) && starts("WAVE"sv, 8)) return "audio/x-wav";
    if (starts("wOFF"sv) || starts("wOF2"sv)) return "application/font-woff";
    if (starts("\x00\x01\x00\x00\x00"sv) ) return "application/font-sfnt";
    if (starts("OTTO"sv)) return "application/font-sfnt";
    if (starts("PK\x03\x04"sv)) return "application/zip";
    if (starts("ID3"sv) || (b.size() >= 2 && (unsigned char)b[0] == 0xFF && ((unsigned char)b[1] & 0xE0) == 0xE0 &&
                             ((unsigned char)b[1] & 0x06) != 0))
      return "audio/mpeg";
    if (starts("OggS"sv)) return "audio/ogg";
    if (starts("fLaC"sv)) return "audio/x-flac";
    if (starts("%PDF"sv)) return "application/pdf";
    if (starts("\x00" "asm"sv)) return "application/wasm";
    if (starts("<?xml"sv)) return "text/xml";
  }
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // Only a dot after the last "/" starts an extension, so "/a.b/c" has none. Matching ignores
  // case, so "APP.JS" is text/javascript.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext(key.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "html") return "text/html";
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "csv") return "text/csv";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "rtf") return "application/rtf";
  if (ext == "bin") return "application/octet-stream";
  return "text/html";
}

// Hashes are appended only to a "script-src" directive, so a policy without one drops them.
// Example: default-src 'self' and script-src 'self' with hash H give "default-src 'self';
// script-src 'self' H".
std::string buildCsp(const CspPolicy& policy, const std::vector<std::string>& scriptHashes) {
  std::string out;
  for (const auto& [name, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += name;
    auto add = [&](const std::string& s) { out += ' '; out += s; };
    for (const auto& s : sources) add(s);
    if (name == "script-src")
      for (const auto& h : scriptHashes) add(h);
  }
  return out;
}

std::string injectCspMeta(std::string_view html, std::string_view csp) {
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  for (char c : csp) {
    if (c == '"') meta += "&quot;";
    else if (c == '&') meta += "&amp;";
    else meta += c;
  }
  meta += "\">";
  // Find "<head" followed by ">" or whitespace, case-insensitively.
  std::string lowerHtml(html);
  std::transform(lowerHtml.begin(), lowerHtml.end(), lowerHtml.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t pos = 0;
  // Offsets in the lowercased copy equal those in html, so the insert point found there is used on
  // the original. "<header" is passed over because "<head" must be followed by ">" or whitespace.
  while ((pos = lowerHtml.find("<head", pos)) != std::string::npos) {
    char next = pos + 5 < lowerHtml.size() ? lowerHtml[pos + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      auto close = lowerHtml.find('>', pos);
      if (close == std::string::npos) break;
      std::string out(html);
      out.insert(close + 1, meta);
      return out;
    }
    pos += 5;
  }
  return meta + std::string(html);
}

std::optional<ServedAsset> serveAsset(const EmbeddedAssets& assets, std::string_view urlPath, const CspPolicy& policy) {
  // Example: "/settings/?tab=2" gives key "settings", while "/" gives an empty path that is served
  // as "index.html".
  std::string_view path = urlPath.substr(0, urlPath.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percentDecodeLossy(path);
  std::string key = decoded.empty() ? std::string("index.html") : (decoded.starts_with('/') ? decoded.substr(1) : decoded);
  // A path that matches nothing gets the index page. Nothing is returned only when "index.html"
  // too is missing or fails to decompress.
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "index.html"};
  for (const auto& c : candidates) {
    auto bytes = assets.find(c);
    if (!bytes) continue;
    ServedAsset out;
    out.key = "/" + c;
    out.contentType = contentTypeFor(out.key, *bytes);
    if (out.key.ends_with(".html")) {
      out.csp = buildCsp(policy, assets.scriptHashesFor(out.key));
      out.body = injectCspMeta(utf8Lossy(*bytes), out.csp);
    } else {
      out.body = std::move(*bytes);
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace nw
