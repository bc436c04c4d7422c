/*
 * Builds the policy text from the asset scheme and a set of outside hosts. Each directive starts
 * as a name, gathers its sources after single spaces, and is joined to the others at the end.
 * Empty sources are dropped on the way in, so a host left unset in the build settings simply
 * vanishes from the policy.
 */
#include "config/security_policy.h"

#include <initializer_list>

#include "config/build_settings.h"

namespace halvi::config {
namespace {

// Collects the text of one directive. Each add returns the object itself, so calls can be chained.
class Directive {
 public:
  explicit Directive(std::string_view name) : text_(name) {}

  Directive& add(std::string_view source) {
    if (!source.empty()) {
      text_ += ' ';
      text_ += source;
    }
    return *this;
  }
  Directive& add(std::initializer_list<std::string_view> sources) {
    for (auto source : sources) add(source);
    return *this;
  }
  Directive& add(const std::vector<std::string>& sources) {
    for (const auto& source : sources) add(source);
    return *this;
  }
  Directive& add_https(std::string_view host) {
    if (!host.empty()) add("https://" + std::string(host));
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

PolicyHosts configured_policy_hosts() {
  PolicyHosts hosts;
  hosts.analytics_ingest = build::kAnalyticsIngestHost;
  hosts.analytics_assets = build::kAnalyticsAssetsHost;
  hosts.font_stylesheet = build::kFontStylesheetHost;
  hosts.font_file = build::kFontFileHost;
  hosts.link_preview = build::kLinkPreviewHost;
  hosts.crash_report_domain = build::kCrashReportDomain;
  hosts.cloud_origin = build::kCloudOrigin;
  // Empty frame hosts are filtered here; the single fields above may stay empty, as they are
  // dropped when the directives are written.
  for (auto host : build::kFrameHosts) {
    if (!host.empty()) hosts.frame_hosts.push_back(host);
  }
  return hosts;
}

std::string content_security_policy(std::string_view asset_scheme, const PolicyHosts& hosts) {
  // Our own origins (the asset scheme, its HTTPS-localhost form) and loopback HTTP on any port: the
  // data server, the model server and the fallback model service all pick their ports at run time.
  const std::vector<std::string> own_and_loopback = {
      std::string(asset_scheme) + ":",
      "https://" + std::string(asset_scheme) + ".localhost",
      "http://localhost:*",
      "http://127.0.0.1:*",
  };

  // Each block appends a directive and fills it through back(), so the add calls must stay behind
  // their own emplace_back.
  std::vector<Directive> directives;
  directives.emplace_back("default-src");
  directives.back().add("'self'").add(own_and_loopback);

  // 'unsafe-inline' stays for browsers without hash support; with hashes present it is ignored.
  directives.emplace_back("script-src");
  directives.back()
      .add({"'self'", "'unsafe-inline'"})
      .add(own_and_loopback)
      .add_https(hosts.analytics_ingest)
      .add_https(hosts.analytics_assets);

  directives.emplace_back("style-src");
  directives.back().add({"'self'", "'unsafe-inline'"}).add_https(hosts.font_stylesheet);

  // The bare "https:" admits images from every HTTPS host, so no image host is listed.
  directives.emplace_back("img-src");
  directives.back().add({"'self'", "data:", "blob:"}).add(own_and_loopback).add("https:");

  directives.emplace_back("font-src");
  directives.back().add("'self'").add_https(hosts.font_file);

  directives.emplace_back("connect-src");
  directives.back().add("'self'").add(own_and_loopback).add_https(hosts.analytics_ingest).add_https(hosts.link_preview);
  if (!hosts.crash_report_domain.empty()) {
    directives.back().add_https("*." + std::string(hosts.crash_report_domain));
  }
  // Added unchanged, because this value already carries its scheme.
  directives.back().add(hosts.cloud_origin);

  // The data server's loopback origin serves the captures' own video and audio and the video proxy.
  directives.emplace_back("media-src");
  directives.back().add({"'self'", "blob:", "https:"}).add(own_and_loopback);

  directives.emplace_back("frame-src");
  directives.back().add("'self'");
  for (auto host : hosts.frame_hosts) directives.back().add_https(host);

  // Browsers do not apply default-src to form-action, frame-ancestors or base-uri, so leaving one
  // out would lift its restriction altogether.
  directives.emplace_back("form-action");
  directives.back().add("'self'");
  directives.emplace_back("frame-ancestors");
  directives.back().add("'none'");
  directives.emplace_back("object-src");
  directives.back().add("'none'");
  directives.emplace_back("base-uri");
  directives.back().add("'self'");

  std::string policy;
  for (const auto& directive : directives) {
    // Written before every directive but the first, so the policy has no trailing separator.
    if (!policy.empty()) policy += "; ";
    policy += directive.text();
  }
  return policy;
}

}  // namespace halvi::config
