// The records of what the last run served: the version in `.app-version` and a copy of the web UI's
// entry page in `.frontend-index.html`. Either changing means the web view's caches are stale.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace halvi::services {

struct AssetChanges {
  bool version_changed = false;
  bool frontend_changed = false;
};

// Updates both records and tells what changed. `resource_dir` is empty when the resource folder could
// not be resolved; `had_app_version` is whether `.app-version` existed when setup began. A first start
// (no record at all) counts as no change.
AssetChanges record_startup_assets(const std::filesystem::path& data_dir, std::string_view running_version,
                                   const std::optional<std::filesystem::path>& resource_dir, bool had_app_version);

}  // namespace halvi::services
