/*
 * Checks that verify_minisign accepts what TestSigner signs and refuses archives, signatures and
 * keys that do not belong together. Keys are made afresh in each test, and the bad inputs are
 * built by changing one part of a good set, so that each refusal has a single cause.
 */
#include "updates/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "minisign_signer.h"

namespace halvi::services {
namespace {

// The length is given because the text holds a zero byte; without it the string would end after 14
// characters.
const std::string kArchive = std::string("archive bytes \0 with a zero", 27);

TEST(Minisign, AcceptsBothSignatureKindsInEveryCarriedForm) {
  const TestSigner signer;
  for (const bool prehashed : {true, false}) {
    const auto signature = signer.signature_file(kArchive, prehashed);
    const auto key = signer.public_key_file();
    // Takes the key line alone, without the comment line and the final newline. Two is subtracted
    // for the two newlines, which leaves the 56 characters of the key.
    const std::string key_line = key.substr(key.find('\n') + 1, key.size() - key.find('\n') - 2);
    // The three forms are both files as written, both encoded once more as base64, and an encoded
    // signature with the bare key line.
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
  // Both strings are 11 characters long, so only one digit changes. The archive signature still
  // holds, and the refusal has to come from the second signature.
  altered_comment.replace(altered_comment.find("timestamp:1"), 11, "timestamp:2");
  auto other_key_id = stranger.signature_file(kArchive, true);  // another key altogether
  // Copies the stranger's keys instead of making new ones; only the id is then replaced.
  auto same_id_other_key = TestSigner(stranger);
  same_id_other_key.key_id = signer.key_id;  // the right id cannot stand in for the right key
  auto wrong_kind = good;
  {
    // Ask for the legacy check on a prehashed signature: neither form may pass for the other.
    const auto line_start = wrong_kind.find('\n') + 1;
    const auto line_end = wrong_kind.find('\n', line_start);
    // 2 bytes of tag, 8 of key id and 64 of signature.
    std::array<unsigned char, 74> bytes;
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(bytes.data(), bytes.size(), wrong_kind.data() + line_start, line_end - line_start,
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    // Turns the tag "ED" into "Ed". The signature was made over the digest, so it must fail
    // against the raw archive. The second signature does not cover the tag and stays valid, so it
    // cannot be what catches this.
    bytes[1] = 'd';
    wrong_kind.replace(line_start, line_end - line_start, base64(bytes.data(), length));
  }

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string key;
  };
  // The first row swaps only the first letter, "a" for "A", and keeps the length. The last one
  // drops the trusted comment together with the signature over it.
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
    // Only the refusal is checked, not its wording.
    EXPECT_FALSE(verify_minisign(c.data, c.signature, c.key).ok()) << c.name;
  }
}

}  // namespace
}  // namespace halvi::services
