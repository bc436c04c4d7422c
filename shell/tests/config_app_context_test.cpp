#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_context_builder.h"
#include "config/permissions.h"
#include "config/security_policy.h"
#include "config/shell_open.h"

namespace halvi::config {
namespace {

class NoAssets : public framework::AssetSource {
 public:
  std::optional<std::string> body(std::string_view) const override { return std::nullopt; }
  std::vector<std::string_view> keys() const override { return {}; }
  std::vector<std::string_view> script_hashes(std::string_view) const override { return {}; }
};

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Directive name -> its sources.
std::vector<std::pair<std::string, std::vector<std::string>>> directives(const std::string& policy) {
  std::vector<std::pair<std::string, std::vector<std::string>>> parsed;
  for (const auto& directive : split(policy, "; ")) {
    auto words = split(directive, " ");
    std::string name = words.front();
    words.erase(words.begin());
    parsed.emplace_back(name, words);
  }
  return parsed;
}

TEST(ConfigPolicy, TwelveDirectivesInOrderWithOwnAndLoopbackSourcesOnly) {
  const auto parsed = directives(content_security_policy("halvi-app", PolicyHosts{}));
  const std::vector<std::string> order = {"default-src", "script-src",      "style-src",  "img-src",
                                          "font-src",    "connect-src",     "media-src",  "frame-src",
                                          "form-action", "frame-ancestors", "object-src", "base-uri"};
  ASSERT_EQ(parsed.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(parsed[i].first, order[i]);

  const std::vector<std::string> own = {"halvi-app:", "https://halvi-app.localhost", "http://localhost:*",
                                        "http://127.0.0.1:*"};
  auto with_own = [&](std::vector<std::string> head) {
    head.insert(head.end(), own.begin(), own.end());
    return head;
  };
  EXPECT_EQ(parsed[0].second, with_own({"'self'"}));
  EXPECT_EQ(parsed[1].second, with_own({"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(parsed[2].second, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  auto img = with_own({"'self'", "data:", "blob:"});
  img.push_back("https:");
  EXPECT_EQ(parsed[3].second, img);
  EXPECT_EQ(parsed[5].second, with_own({"'self'"}));
  // Media also from the data server's loopback origin: the captures' own video and audio.
  EXPECT_EQ(parsed[6].second, with_own({"'self'", "blob:", "https:"}));
  EXPECT_EQ(parsed[7].second, std::vector<std::string>{"'self'"});
  EXPECT_EQ(parsed[9].second, std::vector<std::string>{"'none'"});
  EXPECT_EQ(parsed[10].second, std::vector<std::string>{"'none'"});
}

TEST(ConfigPolicy, ConfiguredHostsLandInTheirDirectives) {
  PolicyHosts hosts;
  hosts.analytics_ingest = "ingest.example";
  hosts.analytics_assets = "assets.example";
  hosts.font_stylesheet = "css.fonts.example";
  hosts.font_file = "files.fonts.example";
  hosts.link_preview = "preview.example";
  hosts.crash_report_domain = "crash.example";
  hosts.cloud_origin = "https://cloud.example";
  hosts.frame_hosts = {"video.example", "social.example"};
  const auto parsed = directives(content_security_policy("halvi-app", hosts));

  auto has = [&](std::size_t index, const std::string& source) {
    const auto& sources = parsed[index].second;
    return std::find(sources.begin(), sources.end(), source) != sources.end();
  };
  EXPECT_TRUE(has(1, "https://ingest.example"));
  EXPECT_TRUE(has(1, "https://assets.example"));
  EXPECT_TRUE(has(2, "https://css.fonts.example"));
  EXPECT_TRUE(has(4, "https://files.fonts.example"));
  EXPECT_TRUE(has(5, "https://ingest.example"));
  EXPECT_TRUE(has(5, "https://preview.example"));
  EXPECT_TRUE(has(5, "https://*.crash.example"));
  EXPECT_TRUE(has(5, "https://cloud.example"));
  EXPECT_TRUE(has(7, "https://video.example"));
  EXPECT_TRUE(has(7, "https://social.example"));
  EXPECT_FALSE(has(0, "https://ingest.example"));
  EXPECT_FALSE(has(5, "https://assets.example"));
}

TEST(ConfigPolicy, TheBuildFramesTheVideoAndSocialEmbedPlayers) {
  const auto parsed = directives(content_security_policy("halvi-app", configured_policy_hosts()));
  ASSERT_EQ(parsed[7].first, "frame-src");
  const std::set<std::string> sources(parsed[7].second.begin(), parsed[7].second.end());
  for (const std::string host : {"www.youtube.com", "www.youtube-nocookie.com", "player.vimeo.com", "www.loom.com",
                                 "platform.twitter.com", "syndication.twitter.com", "publish.twitter.com", "x.com"}) {
    EXPECT_TRUE(sources.contains("https://" + host)) << host;
  }
}

TEST(ConfigShellOpen, AcceptsOnlyMailTelAndWebLinks) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/page", true},
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+49 (30) 123-456", true},
      {"tel:0301234", true},
      {"mailto:", false},
      {"mailto:a", false},
      {"file:///home/me/Documents/Halvi/note.md", false},
      {"https://", false},
      {"https://-evil", false},
      {"javascript:alert(1)", false},
      {"tel:abc", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(shell_open_allows(url), allowed) << url;
}

TEST(ConfigGrants, BothWindowsGetEveryPluginCommandOtherWindowsNone) {
  const auto grants = permission_grants();
  EXPECT_EQ(grants.commands.size(), 109u);
  EXPECT_EQ(granted_plugin_commands().size(), 109u);  // no duplicates in the table either

  for (std::string_view command : {"process|restart", "shell|open", "window|set_size", "window|start_dragging",
                                   "fs|write_file", "updater|download_and_install", "event|listen"}) {
    EXPECT_TRUE(grants.allows("main", command)) << command;
    EXPECT_TRUE(grants.allows("quick-capture", command)) << command;
    EXPECT_FALSE(grants.allows("capture-page", command)) << command;
    EXPECT_FALSE(grants.allows("", command)) << command;
    EXPECT_FALSE(grants.allows("main-2", command)) << command;
  }
  for (std::string_view refused :
       {"window|create", "window|close", "webview|create_webview", "fs|read_file", "shell|execute", "process|exit"}) {
    EXPECT_FALSE(grants.allows("main", refused)) << refused;
  }
  EXPECT_EQ(grants.fs_scope, (std::vector<std::string>{"$TEMP", "$TEMP/**"}));
}

TEST(ConfigAppContext, MainWindowIdentityAndPluginSettings) {
  const NoAssets assets;
  const auto context = build_app_context(assets);
  EXPECT_EQ(context.product_name, "Halvi");
  EXPECT_EQ(context.version, "0.5.40");
  EXPECT_FALSE(context.identifier.empty());
  EXPECT_NE(context.asset_scheme, "halvi");
  EXPECT_EQ(context.assets, &assets);
  EXPECT_EQ(context.dev_url, "http://localhost:5173/");

  ASSERT_EQ(context.windows.size(), 1u);
  const auto& window = context.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Halvi");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1440, 900));
  EXPECT_EQ(window.min_width, 1024);
  EXPECT_EQ(window.min_height, 640);
  EXPECT_TRUE(window.create_at_start && window.visible && window.focused && window.resizable);
  EXPECT_FALSE(window.native_file_drop);
  EXPECT_FALSE(window.transparent || window.always_on_top || window.center);

  EXPECT_EQ(context.deep_link_schemes, std::vector<std::string>{"halvi"});
  EXPECT_EQ(context.shell_open_pattern, R"(((mailto:\w+)|(tel:[+\d][\d() -]+)|(https?://\w+)).+)");
  // No update server and no key unless a build names its own.
  EXPECT_TRUE(context.updater_endpoints.empty());
  EXPECT_TRUE(context.updater_public_key.empty());
  // The policy names this build's own hosts: by default only the video embed host.
  EXPECT_EQ(context.content_security_policy, content_security_policy(context.asset_scheme, configured_policy_hosts()));

  EXPECT_EQ(context.icon_width, 1024);
  EXPECT_EQ(context.icon_height, 1024);
  EXPECT_EQ(context.icon_rgba.size(), 4194304u);
}

}  // namespace
}  // namespace halvi::config
