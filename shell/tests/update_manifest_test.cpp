/*
 * Covers the two decisions made on a manifest: whether its version outranks the running one, and
 * whether its text holds a complete entry for a platform. Both are tested mainly through tables of
 * inputs and expected results. Text that cannot be ordered as a version counts as not newer, while
 * a manifest that cannot be used comes back as an error naming the reason.
 */
#include "updates/update_manifest.h"

#include <gtest/gtest.h>

namespace halvi::services {
namespace {

TEST(UpdateManifest, OrdersVersionsAsSemanticVersions) {
  struct Case {
    const char* published;
    const char* running;
    bool newer;
  };
  // Pre-release parts are compared one by one: beta.11 beats beta.2 because 11 > 2, and alpha.1
  // beats alpha because it has one part more. A malformed version on either side gives false, as
  // does 99999999999999999999.0.0, whose first number exceeds 64 bits.
  const Case cases[] = {
      {"0.2.0", "0.1.9", true},
      {"0.10.0", "0.9.0", true},  // numbers, not text
      {"1.0.0", "1.0.0", false},
      {"0.9.0", "1.0.0", false},
      {"v1.2.4", "1.2.3", true},  // release tags carry a "v"
      {"1.0.0", "1.0.0-beta.2", true},
      {"1.0.0-beta.2", "1.0.0", false},
      {"1.0.0-beta.11", "1.0.0-beta.2", true},
      {"1.0.0-beta", "1.0.0-alpha.1", true},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // words order after numbers
      {"1.0.0+build.7", "1.0.0", false},            // build metadata does not order
      {"1.0", "0.9.0", false},
      {"1.0.0.1", "0.9.0", false},
      {"01.0.0", "0.9.0", false},
      {"1.0.0-", "0.9.0", false},
      {"", "0.9.0", false},
      {"1.0.0", "not a version", false},
      {"99999999999999999999.0.0", "1.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_release(c.published, c.running), c.newer) << c.published << " over " << c.running;
  }
}

TEST(UpdateManifest, PicksThisPlatformsEntryAndRefusesOthers) {
  // The linux-aarch64 entry has no signature, which a refused row below relies on; the other two
  // entries are complete.
  const std::string body = R"({
    "version": "0.3.0", "notes": "Fixes", "pub_date": "2026-12-01T00:00:00Z",
    "platforms": {
      "darwin-aarch64": {"url": "https://updates.test/mac.tar.gz", "signature": "mac-signature"},
      "linux-x86_64": {"url": "https://updates.test/linux.tar.gz", "signature": "linux-signature"},
      "linux-aarch64": {"url": "https://updates.test/arm.tar.gz"}
    }})";
  const auto manifest = parse_update_manifest(body, "linux-x86_64");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest.value().version, "0.3.0");
  EXPECT_EQ(manifest.value().notes, "Fixes");
  EXPECT_EQ(manifest.value().archive.url, "https://updates.test/linux.tar.gz");
  EXPECT_EQ(manifest.value().archive.signature, "linux-signature");

  struct Case {
    std::string body;
    const char* platform;
    const char* error;
  };
  // The version is judged before the platforms: a numeric 3 with an empty platforms object reports
  // the version. An empty array is valid JSON but still not an object.
  const Case refused[] = {
      {body, "linux-riscv64", "The update manifest has no entry for platform linux-riscv64"},
      {body, "linux-aarch64", "The update manifest's entry for platform linux-aarch64 lacks its url or signature"},
      {R"({"version": "0.3.0"})", "linux-x86_64", "The update manifest has no entry for platform linux-x86_64"},
      {R"({"version": 3, "platforms": {}})", "linux-x86_64", "The update manifest has no valid version"},
      {"<html>busy</html>", "linux-x86_64", "The update manifest is not a JSON object"},
      {"[]", "linux-x86_64", "The update manifest is not a JSON object"},
  };
  for (const auto& c : refused) {
    const auto result = parse_update_manifest(c.body, c.platform);
    ASSERT_FALSE(result.ok()) << c.platform;
    EXPECT_EQ(result.error(), c.error);
  }
  // Compares just the prefix, since the rest depends on the machine running the test.
  EXPECT_TRUE(update_platform_key().starts_with("linux-"));
}

}  // namespace
}  // namespace halvi::services
