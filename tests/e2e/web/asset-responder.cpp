// Answers asset requests exactly as the shell's asset scheme does (the embedded table, the path
// fallback, the page policy with its script hashes), for the browser tests' loopback server.
// Reads one request path per line on stdin; writes one JSON line per request on stdout:
//   {"status":200,"contentType":"text/html","headers":[["Content-Security-Policy","..."]],"body":"<base64>"}
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/build_settings.h"
#include "config/embedded_assets.h"
#include "config/security_policy.h"
#include "framework/asset_protocol.h"

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto byte = [&](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
    const unsigned chunk = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

}  // namespace

int main() {
  using namespace halvi;
  const std::string policy =
      config::content_security_policy(config::build::kAssetScheme, config::configured_policy_hosts());
  std::string path;
  while (std::getline(std::cin, path)) {
    const framework::AssetResponse response = framework::serve_asset(config::embedded_assets(), policy, path);
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : response.headers) headers.push_back({name, value});
    const nlohmann::json line = {{"status", response.status},
                                 {"contentType", response.content_type},
                                 {"headers", headers},
                                 {"body", base64(response.body)}};
    std::cout << line.dump() << '\n' << std::flush;
  }
  return 0;
}
