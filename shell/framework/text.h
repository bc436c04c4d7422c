// Small text helpers the platform layer needs before anything else exists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::framework {

bool is_valid_utf8(std::string_view bytes);
// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subsequence.
std::string lossy_utf8(std::string_view bytes);

// The value of one hex digit, or -1 for any other character.
int hex_digit_value(char c);

// Hex text of `bytes` random bytes from the system's generator.
std::string random_token(std::size_t bytes);

// Standard Base64 text of `bytes`, padded.
std::string encode_base64(std::string_view bytes);
// The bytes of standard Base64 text (padding optional); nullopt for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace halvi::framework
