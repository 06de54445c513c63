// Signatures are made here with the signing half of libsodium, in the file layout minisign
// writes, and checked by the verifier the updater uses.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "updates/minisign.h"

namespace {

using nw::updates::parsePublicKey;
using nw::updates::verifySignature;

// sodium_base64_ENCODED_LEN counts the terminating NUL, so the last character is dropped
// afterwards: 3 input bytes give length 5, which becomes 4 characters.
std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Each instance holds a fresh Ed25519 key pair and a random 8-byte key id. sodium_init returns 0,
// or 1 if already initialised, so its result is expected to be at least 0.
struct Key {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string id;
  Key() : id(8, '\0') {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id.data(), id.size());
  }
  std::string publicFile() const {
    // Uses minisign's public-key layout: the "Ed" tag, the 8-byte id and the 32-byte key, 42 bytes
    // base64-encoded beneath an untrusted comment line.
    return "untrusted comment: minisign public key\n" + b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), 32)) + "\n";
  }
  std::string detached(const std::string& data) const {
    std::string sig(64, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    return sig;
  }
};

// When prehashed is set, the message is first hashed with BLAKE2b and the tag is "ED" instead of
// "Ed". signedComment lets the signed trusted comment differ from the one written out, to forge a
// comment.
struct SigOptions {
  bool prehashed = true;
  std::string comment = "timestamp:1700000000\tfile:notewarden";
  std::string signedComment;  // when set, the comment actually signed
  std::string keyId;          // when set, replaces the signer's key id
};

// Writes the four minisign lines: an untrusted comment, base64 of the tag, key id and signature,
// the trusted comment, and the global signature.
std::string signFile(const Key& k, const std::string& message, const SigOptions& o = {}) {
  std::string data = message;
  if (o.prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so the prehash is the 64-byte BLAKE2b digest of the
    // message.
    data.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(data.data()), data.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
  }
  const std::string sig = k.detached(data);
  // The global signature covers the signature bytes followed by the comment, so a swapped trusted
  // comment no longer verifies.
  const std::string global = k.detached(sig + (o.signedComment.empty() ? o.comment : o.signedComment));
  return "untrusted comment: signature\n" + b64((o.prehashed ? "ED" : "Ed") + (o.keyId.empty() ? k.id : o.keyId) + sig) +
         "\ntrusted comment: " + o.comment + "\n" + b64(global) + "\n";
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Minisign, AcceptsBothFormsAndBothEncodings) {
  Key k;
  const std::string pkg = "#!/bin/sh\necho new version\n";
  for (bool prehashed : {true, false}) {
    const std::string sig = signFile(k, pkg, {.prehashed = prehashed});
    // Both the key and the signature are tried as plain text and again base64-wrapped as a whole,
    // giving eight checks per key.
    for (const auto& keyText : {k.publicFile(), b64(k.publicFile())}) {
      auto key = parsePublicKey(keyText);
      ASSERT_TRUE(key);
      for (const auto& sigText : {sig, b64(sig)}) {
        const auto r = verifySignature(*key, sigText, bytes(pkg));
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.trustedComment, "timestamp:1700000000\tfile:notewarden");
      }
    }
  }
}

TEST(Minisign, RefusesEveryForgery) {
  Key k, other;
  const std::string pkg = "the real package";
  const auto key = parsePublicKey(k.publicFile());
  ASSERT_TRUE(key);
  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    std::string error;
  };
  std::string flipped = signFile(k, pkg);
  // Another key with its own id is refused by the id check. Under our id it passes that check and
  // fails at the signature. The forged comment is caught by the global signature.
  const Case cases[] = {
      {"tampered package", signFile(k, pkg), "the real packagf", "does not match its contents"},
      {"another key, its own id", signFile(other, pkg), pkg, "another key"},
      {"another key under our id", signFile(other, pkg, {.keyId = k.id}), pkg, "does not match its contents"},
      {"forged trusted comment", signFile(k, pkg, {.comment = "file:evil", .signedComment = "file:good"}), pkg,
       "trusted comment"},
      {"not a signature", "hello", pkg, "malformed"},
      {"empty", "", pkg, "malformed"},
      {"garbage base64", "untrusted comment: x\n!!!!\ntrusted comment: y\n????\n", pkg, "malformed"},
  };
  for (const auto& c : cases) {
    const auto r = verifySignature(*key, c.signature, bytes(c.message));
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
  }
}

TEST(Minisign, PublicKeyMustBeOne) {
  EXPECT_FALSE(parsePublicKey(""));
  EXPECT_FALSE(parsePublicKey("untrusted comment: x\nAAAA\n"));
  // This gives the right decoded length of 42 bytes but the wrong algorithm tag.
  EXPECT_FALSE(parsePublicKey(b64("Xx" + std::string(40, 'a'))));
  Key k;
  EXPECT_TRUE(parsePublicKey(k.publicFile()));
}

}  // namespace
