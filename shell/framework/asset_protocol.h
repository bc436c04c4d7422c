// What a page gets for a request under the asset scheme: the lookup order for a path, decompressed
// bodies, content types, and the per-page Content-Security-Policy with script hashes and fresh nonces.
// Pure logic with no window-system calls, so the GTK scheme handler and the tests share it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context.h"

namespace halvi::framework {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Security-Policy on pages only
  std::string body;
};

// `request_path` is the URI's path as the web view hands it over (still percent-encoded, may be empty).
AssetResponse serve_asset(const AssetSource& assets, std::string_view content_security_policy,
                          std::string_view request_path);

}  // namespace halvi::framework
