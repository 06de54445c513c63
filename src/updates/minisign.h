// Verification of detached minisign signatures (Ed25519): the pre-hashed form ("ED", the
// message hashed with BLAKE2b-512 first) and the legacy form ("Ed", the message itself).
// A signature is accepted only when its key id is the public key's, the message signature
// verifies, and the signature over the trusted comment verifies too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nw::updates {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// `text` is a public-key file: an optional "untrusted comment:" line, then the base64 of
// "Ed" + key id + key. Also takes the whole file given as base64 (the form a configuration
// carries). Returns nothing when it is not such a key.
std::optional<MinisignPublicKey> parsePublicKey(std::string_view text);

struct VerifyResult {
  bool ok = false;
  std::string error;            // why it failed, in words fit for the user
  std::string trustedComment;   // set when ok
};

// `signature` is a signature file's text, or that text in base64 (as a manifest carries it).
VerifyResult verifySignature(const MinisignPublicKey& key, std::string_view signature,
                             std::span<const std::uint8_t> message);

// Standard base64 (with padding, no line breaks); nothing for malformed input.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace nw::updates
