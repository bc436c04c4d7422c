#include "services/path_text.h"

#include <iomanip>
#include <sstream>
#include <vector>

namespace halvi::services {
namespace fs = std::filesystem;

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there do not start one.
size_t valid_sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + 1 >= s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (i + k >= s.size() || b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return length;
}

// How many bytes of an invalid sequence at `i` to replace by one U+FFFD: the longest prefix that
// could still have begun a valid sequence, at least one byte.
size_t invalid_prefix_length(std::string_view s, size_t i) {
  size_t n = 1;
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t expected = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
  while (n < expected && i + n < s.size()) {
    const unsigned char next = static_cast<unsigned char>(s[i + n]);
    unsigned char lo = 0x80, hi = 0xBF;
    if (n == 1 && c == 0xE0) lo = 0xA0;
    if (n == 1 && c == 0xED) hi = 0x9F;
    if (n == 1 && c == 0xF0) lo = 0x90;
    if (n == 1 && c == 0xF4) hi = 0x8F;
    if (next < lo || next > hi) break;
    ++n;
  }
  return n;
}

std::vector<std::string> normal_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.lexically_normal()) {
    if (!part.empty()) parts.push_back(part.native());
  }
  return parts;
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : result;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = valid_sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_length(bytes, i);
    }
  }
  return out;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

std::string quoted(const fs::path& path) {
  std::ostringstream out;
  out << std::quoted(path_text(path));
  return out.str();
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool same_components(const fs::path& a, const fs::path& b) { return normal_components(a) == normal_components(b); }

bool is_within(const fs::path& inner, const fs::path& outer, bool resolve_links) {
  const auto starts_with = [](const fs::path& in, const fs::path& out) {
    const auto inner_parts = normal_components(in);
    const auto outer_parts = normal_components(out);
    if (outer_parts.size() > inner_parts.size()) return false;
    for (size_t i = 0; i < outer_parts.size(); ++i) {
      if (inner_parts[i] != outer_parts[i]) return false;
    }
    return true;
  };
  if (starts_with(inner, outer)) return true;
  return resolve_links && starts_with(resolved(inner), resolved(outer));
}

}  // namespace halvi::services
