// The Content-Security-Policy every page of the web UI is served under, before the asset protocol
// adds the page's script hashes and nonces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvi::config {

// Outside services the pages may reach; an empty entry is left out of the policy.
struct PolicyHosts {
  std::string_view analytics_ingest;
  std::string_view analytics_assets;
  std::string_view font_stylesheet;
  std::string_view font_file;
  std::string_view link_preview;
  std::string_view crash_report_domain;  // admitted with every subdomain
  std::string_view cloud_origin;         // a whole origin, "https://…"
  std::vector<std::string_view> frame_hosts;
};

// The hosts this build was configured with (CMake cache variables).
PolicyHosts configured_policy_hosts();

// Twelve directives in a fixed order, separated by "; ".
std::string content_security_policy(std::string_view asset_scheme, const PolicyHosts& hosts);

}  // namespace halvi::config
