#include "services/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>

namespace halvi::services {
namespace {

std::string base64(const unsigned char* bytes, std::size_t length) {
  std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::string base64(std::string_view text) {
  return base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A signer made at test time, writing the same files the minisign tool writes.
struct TestSigner {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key;
  std::array<unsigned char, 8> key_id;

  TestSigner() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key.data(), secret_key.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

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
      crypto_generichash(digest.data(), digest.size(), message, length, nullptr, 0);
      message = digest.data();
      length = digest.size();
    }
    std::array<unsigned char, crypto_sign_BYTES> signature;
    crypto_sign_detached(signature.data(), nullptr, message, length, secret_key.data());
    std::string signature_bytes = prehashed ? "ED" : "Ed";
    signature_bytes.append(key_id.begin(), key_id.end());
    signature_bytes.append(signature.begin(), signature.end());

    std::string global_message(signature.begin(), signature.end());
    global_message += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global;
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key.data());
    return "untrusted comment: signature from minisign secret key\n" + base64(signature_bytes) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64(global.data(), global.size()) + "\n";
  }
};

const std::string kArchive = std::string("archive bytes \0 with a zero", 27);

TEST(Minisign, AcceptsBothSignatureKindsInEveryCarriedForm) {
  const TestSigner signer;
  for (const bool prehashed : {true, false}) {
    const auto signature = signer.signature_file(kArchive, prehashed);
    const auto key = signer.public_key_file();
    const std::string key_line = key.substr(key.find('\n') + 1, key.size() - key.find('\n') - 2);
    for (const auto& [given_signature, given_key] :
         {std::pair{signature, key}, std::pair{base64(signature), base64(key)},
          std::pair{base64(signature), key_line}}) {
      const auto verified = verify_minisign(kArchive, given_signature, given_key);
      EXPECT_TRUE(verified.ok()) << (prehashed ? "ED " : "Ed ") << (verified.ok() ? "" : verified.error());
    }
  }
}

TEST(Minisign, RefusesTamperedOrMismatchedArchives) {
  const TestSigner signer;
  const TestSigner stranger;
  const auto good = signer.signature_file(kArchive, true);
  auto altered_comment = good;
  altered_comment.replace(altered_comment.find("timestamp:1"), 11, "timestamp:2");
  auto other_key_id = stranger.signature_file(kArchive, true);  // another key altogether
  auto same_id_other_key = TestSigner(stranger);
  same_id_other_key.key_id = signer.key_id;  // the right id cannot stand in for the right key
  auto wrong_kind = good;
  {
    // Ask for the legacy check on a prehashed signature: neither form may pass for the other.
    const auto line_start = wrong_kind.find('\n') + 1;
    const auto line_end = wrong_kind.find('\n', line_start);
    std::array<unsigned char, 74> bytes;
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(bytes.data(), bytes.size(), wrong_kind.data() + line_start, line_end - line_start,
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    bytes[1] = 'd';
    wrong_kind.replace(line_start, line_end - line_start, base64(bytes.data(), length));
  }

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string key;
  };
  const Case cases[] = {
      {"one byte changed", "Archive" + kArchive.substr(7), good, signer.public_key_file()},
      {"truncated", kArchive.substr(0, kArchive.size() - 1), good, signer.public_key_file()},
      {"extended", kArchive + "x", good, signer.public_key_file()},
      {"trusted comment altered", kArchive, altered_comment, signer.public_key_file()},
      {"signed by another key", kArchive, other_key_id, signer.public_key_file()},
      {"another key under the right id", kArchive, same_id_other_key.signature_file(kArchive, true),
       signer.public_key_file()},
      {"prehashed signature read as legacy", kArchive, wrong_kind, signer.public_key_file()},
      {"empty key", kArchive, good, ""},
      {"empty signature", kArchive, "", signer.public_key_file()},
      {"signature cut short", kArchive, good.substr(0, good.find("trusted comment")), signer.public_key_file()},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(verify_minisign(c.data, c.signature, c.key).ok()) << c.name;
  }
}

}  // namespace
}  // namespace halvi::services
