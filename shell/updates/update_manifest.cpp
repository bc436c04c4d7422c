/*
 * Parses and orders semantic versions, and extracts one platform's archive entry from a JSON
 * manifest. parse_release_version splits off build metadata, then the pre-release, then reads the
 * three core numbers; compare_release_versions relies on the form it has checked.
 * parse_update_manifest uses the same parser, so a manifest it returns has a readable version as
 * well as a non-empty url and signature.
 */
#include "updates/update_manifest.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace halvi::services {
namespace {

bool is_numeric(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// There is at least one part, and empty ones are kept: "1..2" gives "1", "" and "2". The callers'
// checks refuse empty parts, which is how doubled or trailing separators are caught.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// Numbers without leading zeros, as semantic versions require.
bool read_number(std::string_view part, std::uint64_t& number) {
  if (!is_numeric(part) || (part.size() > 1 && part[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), number);
  // Digits beyond the 64-bit range set ec, so an oversized number is refused instead of wrapping.
  return ec == std::errc() && end == part.data() + part.size();
}

// Numeric identifiers are compared as text and never converted, so their length has no limit. "9"
// orders before "10" because it is shorter, where a plain text comparison would put "10" first.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a), b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros, so length orders
    return a <=> b;
  }
  // A numeric identifier orders below one with letters or hyphens, so "1" comes before "alpha".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

Result<ReleaseVersion> parse_release_version(std::string_view text) {
  // Built before text is cut down, so the message quotes the input whole.
  const auto invalid = failure("Not a version: \"" + std::string(text) + "\"");
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata goes first because it may contain hyphens: in "1.2.3+a-b" a search for the dash
  // would otherwise find a pre-release "b".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return invalid;
    }
    text = text.substr(0, plus);
  }
  ReleaseVersion version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      // Refusing "01" here is what lets compare_identifiers order numbers by length. "0" and "0a"
      // are both accepted.
      if (!is_identifier(part) || (is_numeric(part) && part.size() > 1 && part[0] == '0')) return invalid;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
      !read_number(core[2], version.patch)) {
    return invalid;
  }
  return version;
}

std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
    return order;
  }
  // A release orders after its own pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  // When all shared identifiers are equal, the longer list is newer: "1.0.0-rc" comes before
  // "1.0.0-rc.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

bool is_newer_release(std::string_view published, std::string_view running) {
  const auto a = parse_release_version(published);
  const auto b = parse_release_version(running);
  return a && b && compare_release_versions(a.value(), b.value()) == std::strong_ordering::greater;
}

// Chosen when compiling, so it names the processor the build targets: a 32-bit x86 build says
// "linux-i686" even on a 64-bit machine.
std::string_view update_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

Result<UpdateManifest> parse_update_manifest(std::string_view body, std::string_view platform) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return failure("The update manifest is not a JSON object");
  // An absent field and one that is not a string both become empty text. The checks on version,
  // url and signature then refuse either case, while notes and pub_date may stay empty.
  const auto text_field = [&](const nlohmann::json& object, const char* name) -> std::string {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };

  UpdateManifest manifest;
  manifest.version = text_field(json, "version");
  if (!parse_release_version(manifest.version)) {
    return failure("The update manifest has no valid version");
  }
  manifest.notes = text_field(json, "notes");
  manifest.pub_date = text_field(json, "pub_date");

  const auto platforms = json.find("platforms");
  // Prepared once for both exits below: no usable platforms object, or no object under this
  // platform's key.
  const auto missing = failure("The update manifest has no entry for platform " + std::string(platform));
  if (platforms == json.end() || !platforms->is_object()) return missing;
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) return missing;
  manifest.archive.url = text_field(*entry, "url");
  manifest.archive.signature = text_field(*entry, "signature");
  if (manifest.archive.url.empty() || manifest.archive.signature.empty()) {
    return failure("The update manifest's entry for platform " + std::string(platform) + " lacks its url or signature");
  }
  return manifest;
}

}  // namespace halvi::services
