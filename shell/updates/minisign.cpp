/*
 * Decides whether some bytes carry a valid minisign signature made with one given public key. The
 * key text and the signature text each go through file_text, which removes an outer base64 layer
 * when there is one, and are then split into lines and decoded into fixed-size arrays.
 * verify_minisign compares the key ids, checks the signature over the data or its hash, and last
 * checks a second signature that ties the trusted comment to the first. The parsers report bad
 * input as nullopt, which verify_minisign turns into a message saying which input was at fault.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace halvi::services {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The trailing space is part of the prefix: cutting the prefix off must leave exactly the comment
// bytes that the global signature covers.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kKeyIdBytes = 8;

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// signature covers the data, or its hash when prehashed is set; global_signature covers the
// signature bytes followed by trusted_comment.
struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  // Room for the longest result: 56 characters give 56 / 4 * 3 + 3 = 45 bytes for 42 decoded ones.
  // The extra 3 cover a last group that the division rounds away.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // No characters are ignored and no end pointer is passed, so a stray space or leftover text
  // makes the whole decode fail. Callers therefore trim their line first.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The returned views point into the caller's text, which must outlive them. A final newline adds
// no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Manifests and build settings carry the whole file as base64; a file's own text is taken as it is.
std::string file_text(std::string_view given) {
  const auto text = trimmed(given);
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  // A bare key line is valid base64 too, so decoding alone proves nothing. Only a result that
  // begins with the untrusted comment counts as a wrapped file; otherwise the text is returned
  // undecoded.
  if (const auto decoded = decode_base64(text)) {
    const std::string inner(decoded->begin(), decoded->end());
    if (trimmed(inner).starts_with(kUntrustedPrefix)) return inner;
  }
  return std::string(text);
}

// N comes from the destination array, so the caller must already have checked that the source
// holds that many bytes.
template <std::size_t N>
void copy_bytes(const unsigned char* from, std::array<unsigned char, N>& to) {
  std::copy(from, from + N, to.begin());
}

std::optional<PublicKey> parse_public_key(std::string_view given) {
  const auto text = file_text(given);
  const auto lines = lines_of(text);
  std::string_view key_line = trimmed(text);
  if (!lines.empty() && lines[0].starts_with(kUntrustedPrefix)) {
    if (lines.size() < 2) return std::nullopt;
    key_line = trimmed(lines[1]);
  }
  const auto bytes = decode_base64(key_line);
  // 2 algorithm letters + 8 id bytes + 32 key bytes = 42. The exact size also makes the fixed
  // offsets below valid.
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey key;
  copy_bytes(bytes->data() + 2, key.key_id);
  copy_bytes(bytes->data() + 2 + kKeyIdBytes, key.key);
  return key;
}

std::optional<Signature> parse_signature(std::string_view given) {
  const auto text = file_text(given);
  const auto lines = lines_of(text);
  // The size test comes first because the others index into the lines. Lines after the fourth are
  // ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto bytes = decode_base64(trimmed(lines[1]));
  const auto global = decode_base64(trimmed(lines[3]));
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_BYTES) return std::nullopt;
  if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
  Signature signature;
  if ((*bytes)[0] != 'E') return std::nullopt;
  if ((*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*bytes)[1] != 'd') {
    return std::nullopt;
  }
  copy_bytes(bytes->data() + 2, signature.key_id);
  copy_bytes(bytes->data() + 2 + kKeyIdBytes, signature.signature);
  // Kept untrimmed, since removing even one space would change the signed bytes and fail the
  // global check.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(global->data(), signature.global_signature);
  return signature;
}

}  // namespace

Status verify_minisign(std::string_view data, std::string_view signature_text, std::string_view public_key_text) {
  // sodium_init returns 1 when the library is already running, so only a negative result is an
  // error and repeated calls are fine.
  if (sodium_init() < 0) return failure("The signature library could not be started");
  const auto key = parse_public_key(public_key_text);
  if (!key) return failure("The update public key is not a minisign public key");
  const auto signature = parse_signature(signature_text);
  if (!signature) return failure("The update signature is not a minisign signature");
  if (signature->key_id != key->key_id) return failure("The update was signed with another key");

  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_length = data.size();
  // Declared outside the branch because message may point into it until the verification below is
  // done.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
  if (signature->prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_length, nullptr, 0);
    message = digest.data();
    message_length = digest.size();
  }
  if (crypto_sign_verify_detached(signature->signature.data(), message, message_length, key->key.data()) != 0) {
    return failure("The update's signature does not match its contents");
  }

  // The order must match what was signed: the 64 signature bytes first, then the comment text
  // without its prefix.
  std::vector<unsigned char> signed_comment(signature->signature.begin(), signature->signature.end());
  signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key->key.data()) != 0) {
    return failure("The update signature's trusted comment was altered");
  }
  return success();
}

}  // namespace halvi::services
