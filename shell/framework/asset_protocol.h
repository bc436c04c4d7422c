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

// Texts a page may carry where a nonce belongs (`nonce="..."` on an inline script or style element).
// Every occurrence is replaced by a fresh nonce on each response, which the policy then admits.
inline constexpr std::string_view kScriptNoncePlaceholder = "__HALVI_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__HALVI_STYLE_NONCE__";

// `request_path` is the URI's path as the web view hands it over (still percent-encoded, may be empty).
AssetResponse serve_asset(const AssetSource& assets, std::string_view content_security_policy,
                          std::string_view request_path);

}  // namespace halvi::framework
