/*
 * Tries the endpoints in order until one manifest settles the question, either with no update or
 * with a release to fetch. A failed fetch or parse only replaces last_error, which is returned
 * once the list runs out.
 */
#include "updates/update_check.h"

#include <nlohmann/json.hpp>

namespace halvi::services {
namespace {

std::string published_version(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  // A discarded parse result is not an object either, so this also covers malformed JSON.
  if (!json.is_object()) return {};
  const auto version = json.find("version");
  return version != json.end() && version->is_string() ? version->get<std::string>() : std::string();
}

}  // namespace

Result<std::optional<UpdateManifest>> check_update_endpoints(std::span<const std::string_view> endpoints,
                                                             const ManifestFetch& fetch,
                                                             std::string_view running_version,
                                                             std::string_view platform) {
  std::string last_error = "No update endpoints are configured";
  for (const auto endpoint : endpoints) {
    const auto body = fetch(std::string(endpoint));
    if (!body) {
      last_error = body.error();
      continue;
    }
    // Nothing newer is an answer even when the manifest has no entry for this platform.
    const auto version = published_version(body.value());
    // The version must parse first, because is_newer_release is also false for an unreadable one.
    // Such a manifest goes on to parse_update_manifest, which supplies the error text.
    if (parse_release_version(version) && !is_newer_release(version, running_version)) {
      return std::optional<UpdateManifest>();
    }
    auto manifest = parse_update_manifest(body.value(), platform);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    return std::optional<UpdateManifest>(std::move(manifest).value());
  }
  return failure(last_error);
}

}  // namespace halvi::services
