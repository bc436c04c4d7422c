#include "framework/text.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace halvi::framework {

namespace {

// What a lead byte promises: the length of its sequence and the allowed range of the second byte
// (narrower after E0, ED, F0 and F4, which rules out overlong forms, surrogates and code points above
// U+10FFFF). Length 0 for a byte that cannot begin a sequence.
struct Lead {
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

Lead lead_of(unsigned char c) {
  Lead lead;
  if (c < 0x80) {
    lead.length = 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    lead.length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    lead.length = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    lead.length = 4;
  }
  if (c == 0xE0) lead.lo = 0xA0;
  if (c == 0xED) lead.hi = 0x9F;
  if (c == 0xF0) lead.lo = 0x90;
  if (c == 0xF4) lead.hi = 0x8F;
  return lead;
}

bool continues(const Lead& lead, std::size_t position, unsigned char c) {
  return position == 1 ? c >= lead.lo && c <= lead.hi : c >= 0x80 && c <= 0xBF;
}

// How many bytes at `i` make one unit: a whole valid sequence (`valid` true), or the longest prefix
// that could still have begun one, at least one byte, which becomes one U+FFFD.
std::size_t unit_length(std::string_view s, std::size_t i, bool& valid) {
  const Lead lead = lead_of(static_cast<unsigned char>(s[i]));
  std::size_t n = 1;
  while (n < lead.length && i + n < s.size() && continues(lead, n, static_cast<unsigned char>(s[i + n]))) ++n;
  valid = lead.length != 0 && n == lead.length;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    bool valid = false;
    i += unit_length(s, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid = false;
    const std::size_t n = unit_length(bytes, i, valid);
    if (valid) {
      out.append(bytes.substr(i, n));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += n;
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string random_token(std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<unsigned char> random(bytes);
  // The kernel's generator (getentropy exists on Linux and macOS alike), at most 256 bytes a call.
  for (std::size_t at = 0; at < bytes; at += 256) {
    if (getentropy(random.data() + at, std::min<std::size_t>(256, bytes - at)) != 0) std::abort();
  }
  std::string token;
  token.reserve(bytes * 2);
  for (const unsigned char b : random) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0xf]);
  }
  return token;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    unsigned group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group = (group << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0U);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      text.push_back(i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=');
    }
  }
  return text;
}

std::optional<std::string> decode_base64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace halvi::framework
