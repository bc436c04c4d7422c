/*
 * Checks how `serve_asset` turns a request path into a response: which stored file answers, its
 * content type, and the policy header built for pages. Requests run against an in-memory source
 * with made-up bodies, so a body tells which key was found. The policy tests depend on the hashes
 * the source returns and their order, the nonce test on the order of the placeholders in the
 * loading page.
 */
#include "framework/asset_protocol.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace halvi::framework {
namespace {

class FixtureAssets : public AssetSource {
 public:
  // `std::less<>` lets `find` take a `string_view` without building a string.
  std::map<std::string, std::string, std::less<>> files;
  std::vector<std::string> global_hashes;
  std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;

  std::optional<std::string> body(std::string_view key) const override {
    auto found = files.find(key);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string_view> keys() const override {
    std::vector<std::string_view> all;
    for (const auto& [key, body] : files) all.push_back(key);
    return all;
  }
  // Shared hashes come first and the page's own after them, the order the policy test expects. The
  // views point into this object's strings, so it must outlive them unchanged. An unknown page
  // gets the shared hashes only.
  std::vector<std::string_view> script_hashes(std::string_view page_key) const override {
    std::vector<std::string_view> hashes(global_hashes.begin(), global_hashes.end());
    if (auto found = page_hashes.find(page_key); found != page_hashes.end()) {
      hashes.insert(hashes.end(), found->second.begin(), found->second.end());
    }
    return hashes;
  }
};

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; object-src 'none'";

// The loading page holds one style placeholder followed by two script ones; the nonce test picks
// them out by that position.
FixtureAssets fixture() {
  FixtureAssets assets;
  assets.files = {
      {"/index.html", "<html>entry</html>"},
      {"/loading.html", std::string("<style nonce=\"") + std::string(kStyleNoncePlaceholder) +
                            "\"></style><script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                            "\"></script><script nonce=\"" + std::string(kScriptNoncePlaceholder) + "\"></script>"},
      {"/docs.html", "docs page"},
      {"/guide/index.html", "guide page"},
      {"/a/b", "nested file"},
      {"/assets/x.js", "export {}"},
      {"/assets/index-abc.css", "body{}"},
  };
  assets.global_hashes = {"'sha256-module'"};
  assets.page_hashes = {{"/index.html", {"'sha256-theme'"}}, {"/loading.html", {"'sha256-loading'"}}};
  return assets;
}

std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// Each body shows which step matched: `/docs` is found as `/docs.html`, `/guide` as
// `/guide/index.html`, and `/a%2Fb` only once decoded to `/a/b`. A broken escape such as `%zz` or
// a trailing `%4` matches no key and ends at the entry page, with status 200.
TEST(AssetProtocol, LooksUpUnchangedThenHtmlThenIndexThenEntryPage) {
  const auto assets = fixture();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "<html>entry</html>"},
      {"", "<html>entry</html>"},
      {"/index.html", "<html>entry</html>"},
      {"/quick-capture", "<html>entry</html>"},
      {"/assets/x.js", "export {}"},
      {"/assets/index-abc.css", "body{}"},
      {"/docs", "docs page"},
      {"/guide", "guide page"},
      {"/guide/", "guide page"},
      {"/a%2Fb", "nested file"},
      {"/assets/x%2Ejs", "export {}"},
      {"/%zz", "<html>entry</html>"},
      {"/assets/x.js%", "<html>entry</html>"},
      {"/assets/x.js%4", "<html>entry</html>"},
      {"/ASSETS/X.JS", "<html>entry</html>"},  // keys are case-sensitive
  };
  for (const auto& [path, body] : cases) {
    const auto response = serve_asset(assets, kPolicy, path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, body) << "path " << path;
  }
}

// `/i.JPEG` shows that the extension's case does not matter, and `/dir.d/file` that a dot in a
// folder name starts no extension.
TEST(AssetProtocol, ContentTypeFollowsExtension) {
  FixtureAssets assets;
  assets.files["/index.html"] = "entry";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/page.html", "text/html"},
      {"/m.js", "text/javascript"},
      {"/m.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/d.json", "application/json"},
      {"/i.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/i.jpg", "image/jpeg"},
      {"/i.JPEG", "image/jpeg"},
      {"/i.webp", "image/webp"},
      {"/i.gif", "image/gif"},
      {"/favicon.ico", "image/x-icon"},
      {"/f.woff", "font/woff"},
      {"/f.woff2", "font/woff2"},
      {"/llms.txt", "text/plain"},
      {"/w.wasm", "application/wasm"},
      {"/blob.bin", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  // Stored first, so that each key is found itself and no case falls back to the entry page.
  for (const auto& [key, type] : cases) assets.files[std::string(key)] = "x";
  for (const auto& [key, type] : cases) {
    EXPECT_EQ(serve_asset(assets, kPolicy, key).content_type, type) << key;
  }
}

TEST(AssetProtocol, PolicyHeaderOnlyOnPagesWithTheirHashes) {
  const auto assets = fixture();

  // The path falls back to `/index.html`, and it is that page's hash, not one for the requested
  // path, that joins `script-src` after the shared one.
  const auto page = serve_asset(assets, kPolicy, "/quick-capture");
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-module' 'sha256-theme'; "
            "style-src 'self' 'unsafe-inline'; object-src 'none'");

  for (std::string_view path : {"/assets/index-abc.css", "/assets/x.js", "/a/b"}) {
    const auto response = serve_asset(assets, kPolicy, path);
    EXPECT_TRUE(response.headers.empty()) << path;
  }
  const auto stylesheet = serve_asset(assets, kPolicy, "/assets/index-abc.css");
  EXPECT_EQ(stylesheet.content_type, "text/css");
  EXPECT_EQ(stylesheet.body, "body{}");
}

TEST(AssetProtocol, NoncesReplacePlaceholdersFreshOnEveryResponse) {
  const auto assets = fixture();
  const std::regex nonce_attribute(R"re(nonce="([A-Za-z0-9+/]+=*)")re");
  std::set<std::string> seen;

  // `seen` outlives both rounds, so all six nonces, three per response, must differ.
  for (int round = 0; round < 2; ++round) {
    const auto response = serve_asset(assets, kPolicy, "/loading.html");
    EXPECT_EQ(response.body.find(kScriptNoncePlaceholder), std::string::npos);
    EXPECT_EQ(response.body.find(kStyleNoncePlaceholder), std::string::npos);
    const std::string policy = header(response, "Content-Security-Policy");

    std::vector<std::string> nonces;
    for (auto it = std::sregex_iterator(response.body.begin(), response.body.end(), nonce_attribute);
         it != std::sregex_iterator(); ++it) {
      nonces.push_back((*it)[1]);
    }
    ASSERT_EQ(nonces.size(), 3u);
    const std::string style_nonce = "'nonce-" + nonces[0] + "'";
    // The text from `script-src` up to `; style-src`, so that a nonce found here is known to sit
    // in that directive.
    const std::string script_src =
        policy.substr(policy.find("script-src"), policy.find("; style-src") - policy.find("script-src"));
    const std::string style_src = policy.substr(policy.find("style-src"));
    EXPECT_NE(style_src.find(style_nonce), std::string::npos) << policy;
    // A nonce given to a style element must not admit a script as well.
    EXPECT_EQ(script_src.find(style_nonce), std::string::npos) << policy;
    for (std::size_t i = 1; i < nonces.size(); ++i) {
      EXPECT_NE(script_src.find("'nonce-" + nonces[i] + "'"), std::string::npos) << policy;
    }
    EXPECT_NE(script_src.find("'sha256-loading'"), std::string::npos);
    for (const auto& nonce : nonces) EXPECT_TRUE(seen.insert(nonce).second) << "nonce reused: " << nonce;
  }
}

// The last fallback is missing too, so nothing is left to serve.
TEST(AssetProtocol, MissingEntryPageIsNotFound) {
  FixtureAssets assets;
  assets.files["/assets/x.js"] = "export {}";
  const auto response = serve_asset(assets, kPolicy, "/elsewhere");
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(response.headers.empty());
}

}  // namespace
}  // namespace halvi::framework
