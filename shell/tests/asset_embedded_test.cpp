#include <gtest/gtest.h>

#include <algorithm>

#include "config/embedded_assets.h"
#include "framework/asset_protocol.h"

namespace halvi::config {
namespace {

// The generated table from the real web build: its entry page decodes and every module is hashed.
TEST(EmbeddedAssets, HoldTheBuiltEntryPageAndModuleHashes) {
  const auto& assets = embedded_assets();
  const auto keys = assets.keys();
  ASSERT_NE(std::find(keys.begin(), keys.end(), "/index.html"), keys.end());

  const auto page = assets.body("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<title>Halvi</title>"), std::string::npos);
  EXPECT_FALSE(assets.body("/index.htm").has_value());

  const auto modules = std::count_if(keys.begin(), keys.end(), [](std::string_view key) {
    return key.size() > 3 && key.substr(key.size() - 3) == ".js";
  });
  // The page's own inline scripts (no src) follow the module hashes.
  long inline_scripts = 0;
  for (auto at = page->find("<script>"); at != std::string::npos; at = page->find("<script>", at + 1)) {
    ++inline_scripts;
  }
  const auto hashes = assets.script_hashes("/index.html");
  EXPECT_EQ(static_cast<long>(hashes.size()), modules + inline_scripts);
  EXPECT_EQ(static_cast<long>(assets.script_hashes("/assets/none.js").size()), modules);
  for (auto hash : hashes) EXPECT_EQ(hash.substr(0, 8), "'sha256-") << hash;

  for (auto key : keys) EXPECT_TRUE(assets.body(key).has_value()) << key;
}

}  // namespace
}  // namespace halvi::config
