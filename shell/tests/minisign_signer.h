// A minisign signer made at test time (no key is kept anywhere), for archives the tests sign.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace halvi::services {

// Uses the standard alphabet with padding. The computed length includes a terminating zero, which
// libsodium writes, so the buffer needs room for it before it is cut off: 3 bytes take a buffer of
// 5 and give 4 characters.
inline std::string base64(const unsigned char* bytes, std::size_t length) {
  std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// Encodes the full length of the text, zero bytes included.
inline std::string base64(std::string_view text) {
  return base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A signer made at test time, writing the same files the minisign tool writes.
struct TestSigner {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key;
  std::array<unsigned char, 8> key_id;

  TestSigner() {
    // Must run before keys are made. It answers 0 the first time and 1 when already set up, so
    // only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key.data(), secret_key.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The encoded line holds 2 bytes of algorithm tag, 8 of key id and 32 of key: 42 bytes, or 56
  // characters.
  std::string public_key_file() const {
    std::string bytes = "Ed";
    bytes.append(key_id.begin(), key_id.end());
    bytes.append(public_key.begin(), public_key.end());
    return "untrusted comment: minisign public key\n" + base64(bytes) + "\n";
  }

  std::string signature_file(std::string_view data, bool prehashed,
                             std::string trusted_comment = "timestamp:1700000000\tfile:halvi.tar.gz") const {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    const auto* message = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t length = data.size();
    if (prehashed) {
      // A prehashed signature covers the 64-byte BLAKE2b digest, made without a key, in place of
      // the data itself.
      crypto_generichash(digest.data(), digest.size(), message, length, nullptr, 0);
      message = digest.data();
      length = digest.size();
    }
    std::array<unsigned char, crypto_sign_BYTES> signature;
    crypto_sign_detached(signature.data(), nullptr, message, length, secret_key.data());
    // The tag tells the verifier which of the two forms was signed.
    std::string signature_bytes = prehashed ? "ED" : "Ed";
    signature_bytes.append(key_id.begin(), key_id.end());
    signature_bytes.append(signature.begin(), signature.end());

    // The second signature covers the first one and the trusted comment, so neither can be swapped
    // alone. The tag and key id are not part of it.
    std::string global_message(signature.begin(), signature.end());
    global_message += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global;
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key.data());
    return "untrusted comment: signature from minisign secret key\n" + base64(signature_bytes) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(global.data(), global.size()) + "\n";
  }
};

}  // namespace halvi::services
