// Asks the update endpoints, in order, whether a release newer than the running one is published.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/result.h"
#include "updates/update_manifest.h"

namespace halvi::services {

// Fetches one manifest's body; an error text when the request fails or the answer is not a success.
using ManifestFetch = std::function<Result<std::string>(const std::string& url)>;

// The first endpoint whose manifest reads decides: nothing when its version is not newer than
// `running_version`, else the release with this platform's archive. An endpoint that cannot be
// fetched or read passes the question to the next; when none answers, the last endpoint's error.
Result<std::optional<UpdateManifest>> check_update_endpoints(std::span<const std::string_view> endpoints,
                                                             const ManifestFetch& fetch,
                                                             std::string_view running_version,
                                                             std::string_view platform);

}  // namespace halvi::services
