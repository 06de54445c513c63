/*
 * Parses minisign public keys and checks detached signatures with libsodium. Both kinds of input
 * first pass through unwrap, which accepts the plain text or its base64 encoding. They then pass
 * through lines, which splits on newlines and drops a trailing CR. A key is the first non-comment
 * line, decoded to 42 bytes. A signature file needs four lines, and its decoded signature carries
 * the algorithm tag and key id, which are checked against the key before either Ed25519
 * verification runs.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace nw::updates {
namespace {

// This cap applies before unwrapping or decoding, so an oversized signature is refused before any
// copy is made of it.
constexpr std::size_t kMaxSignatureText = 64 * 1024;

bool ensureSodium() {
  // As a function-local static, sodium_init runs once under the language's thread-safe
  // initialisation, and every later call reuses its result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A minisign file is plain text starting with a comment line; a configuration or a manifest
// may carry the whole file base64-encoded once more.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (startsWith(text, "untrusted comment:")) return std::string(text);
  // A decoding is taken only when it too begins with the comment marker. Any other text comes back
  // trimmed, for the line checks to reject.
  if (auto decoded = decodeBase64(text); decoded && startsWith(*decoded, "untrusted comment:")) return *decoded;
  return std::string(text);
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  if (!ensureSodium()) return std::nullopt;
  text = trim(text);
  // Base64 yields at most 3 bytes per 4 characters, and the +3 covers a length that is not a
  // multiple of 4. For example, 56 characters get room for 45 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::optional<MinisignPublicKey> parsePublicKey(std::string_view text) {
  const std::string file = unwrap(text);
  std::string_view keyLine;
  for (auto line : lines(file)) {
    line = trim(line);
    if (line.empty() || startsWith(line, "untrusted comment:")) continue;
    keyLine = line;
    break;
  }
  auto raw = decodeBase64(keyLine);
  // The 42 bytes are a two-byte "Ed" tag, an 8-byte key id and the 32-byte Ed25519 key, copied out
  // below at offsets 2 and 10.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

VerifyResult verifySignature(const MinisignPublicKey& key, std::string_view signature,
                             std::span<const std::uint8_t> message) {
  VerifyResult r;
  if (!ensureSodium()) {
    r.error = "the signature library could not start";
    return r;
  }
  if (signature.size() > kMaxSignatureText) {
    r.error = "the update's signature is malformed";
    return r;
  }
  const std::string file = unwrap(signature);
  const auto ls = lines(file);
  // untrusted comment, signature, trusted comment, global signature
  if (ls.size() < 4 || !startsWith(ls[0], "untrusted comment:") || !startsWith(ls[2], "trusted comment: ")) {
    r.error = "the update's signature is malformed";
    return r;
  }
  auto sig = decodeBase64(ls[1]);
  auto global = decodeBase64(ls[3]);
  // The line-two blob is tag (2) + key id (8) + signature (64) = 74 bytes. The global signature
  // over the trusted comment is a bare 64 bytes.
  if (!sig || sig->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    r.error = "the update's signature is malformed";
    return r;
  }
  // "ED" marks the pre-hashed form and "Ed" the plain one. Any other tag is refused before the key
  // id is compared.
  const bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0) {
    r.error = "the update's signature uses an unknown algorithm";
    return r;
  }
  // A key id mismatch gets its own message, so the user learns that another key signed the update
  // rather than that its contents changed.
  if (std::memcmp(sig->data() + 2, key.keyId.data(), 8) != 0) {
    r.error = "the update is signed with another key than the one this program trusts";
    return r;
  }
  const auto* sigBytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int rc;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The digest takes the 64-byte generic-hash maximum, so the signature covers a BLAKE2b-512
    // hash of the package instead of the package bytes.
    crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sigBytes, digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sigBytes, message.data(), message.size(), key.key.data());
  }
  if (rc != 0) {
    r.error = "the update's signature does not match its contents";
    return r;
  }
  const std::string_view comment = ls[2].substr(std::strlen("trusted comment: "));
  // The global signature is checked over the 64 signature bytes followed by the comment text. This
  // ties the comment to this exact signature.
  std::string signedPart(sig->data() + 10, 64);
  signedPart.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(),
                                  key.key.data()) != 0) {
    r.error = "the update's trusted comment does not match its signature";
    return r;
  }
  r.ok = true;
  // The comment reaches the caller only after both verifications have passed.
  r.trustedComment = std::string(comment);
  return r;
}

}  // namespace nw::updates
