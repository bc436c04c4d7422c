// The update manifest (`releases/latest.json`): which version is published, and for this platform the
// archive to fetch and the signature it must carry.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/result.h"

namespace halvi::services {

struct UpdateArchive {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  UpdateArchive archive;  // this platform's entry
};

// A semantic version: major.minor.patch, an optional pre-release and build metadata (ignored when
// ordering). A leading "v" is allowed, as release tags carry it.
struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
};

Result<ReleaseVersion> parse_release_version(std::string_view text);
std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

// True only when both versions read and `published` orders after `running`.
bool is_newer_release(std::string_view published, std::string_view running);

// This build's platform key: system and processor joined by a hyphen, e.g. "linux-x86_64".
std::string_view update_platform_key();

// Reads the manifest and picks `platform`'s entry; a manifest without one is refused, so an archive
// for another system is never installed.
Result<UpdateManifest> parse_update_manifest(std::string_view body, std::string_view platform);

}  // namespace halvi::services
