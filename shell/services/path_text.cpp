/*
 * Turns paths into printable text and compares them by component rather than by character, so
 * /a/bc does not count as inside /a/b. Both comparisons share one normalising step, and is_within
 * can add a second round on resolved paths.
 */
#include "services/path_text.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "framework/text.h"

namespace halvi::services {
namespace fs = std::filesystem;

namespace {

// "/a/./b/../c/" gives "/", "a" and "c". The trailing slash yields an empty last component, which
// is dropped so that /a/c and /a/c/ are equal.
std::vector<std::string> normal_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path.lexically_normal()) {
    if (!part.empty()) parts.push_back(part.native());
  }
  return parts;
}

// Parts that do not exist are kept by name, so a destination still to be created can be tested. On
// an error the path comes back unchanged.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : result;
}

}  // namespace

std::string path_text(const fs::path& path) { return framework::lossy_utf8(path.native()); }

std::string quoted(const fs::path& path) {
  std::ostringstream out;
  out << std::quoted(path_text(path));
  return out.str();
}

// The result points into the caller's text and must not outlive it; a text of blanks alone gives
// an empty view.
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
  // Resolving links can only turn a no into a yes: a path inside by name counts as inside wherever
  // its links lead.
  if (starts_with(inner, outer)) return true;
  return resolve_links && starts_with(resolved(inner), resolved(outer));
}

}  // namespace halvi::services
