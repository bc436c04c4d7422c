/*
 * Drives check_update_endpoints with a fake fetch, so no network is used. Endpoints are asked in
 * order until one gives a usable answer, and that answer stands even when a later endpoint offers
 * a higher version. When none is usable, the error of the last one asked is returned.
 */
#include "updates/update_check.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace halvi::services {
namespace {

constexpr std::string_view kEndpoints[] = {"https://primary.test/releases/latest.json",
                                           "https://secondary.test/latest.json"};

// Builds a manifest with a single platform entry, so naming another platform leaves linux-x86_64
// without one.
std::string manifest(const char* version, const char* platform = "linux-x86_64") {
  return std::string(R"({"version": ")") + version + R"(", "platforms": {")" + platform +
         R"(": {"url": "https://files.test/a.tar.gz", "signature": "sig"}}})";
}

TEST(UpdateCheck, TheFirstReadableEndpointDecides) {
  struct Case {
    const char* name;
    std::map<std::string, Result<std::string>> answers;  // an endpoint left out fails
    std::optional<std::string> update;                   // the version offered
    std::string error;                                   // when the check fails
    // Order and number of the requests, which shows whether the check stopped at the primary.
    std::vector<std::string> asked;
  };
  const std::string primary(kEndpoints[0]), secondary(kEndpoints[1]);
  // The version is compared before the platform entry is needed: 0.9.0 for darwin alone still
  // means up to date against 1.0.0, whereas 2.0.0 for darwin alone is unusable and sends the check
  // on to the secondary.
  const Case cases[] = {
      {"primary answers newer", {{primary, manifest("1.1.0")}, {secondary, manifest("9.0.0")}}, "1.1.0", "", {primary}},
      {"primary answers nothing newer",
       {{primary, manifest("1.0.0")}, {secondary, manifest("9.0.0")}},
       std::nullopt,
       "",
       {primary}},
      {"primary down", {{secondary, manifest("1.2.0")}}, "1.2.0", "", {primary, secondary}},
      {"primary unreadable",
       {{primary, std::string("<html>")}, {secondary, manifest("1.0.0")}},
       std::nullopt,
       "",
       {primary, secondary}},
      {"older for another platform is still up to date",
       {{primary, manifest("0.9.0", "darwin-aarch64")}},
       std::nullopt,
       "",
       {primary}},
      {"newer only for another platform",
       {{primary, manifest("2.0.0", "darwin-aarch64")}, {secondary, manifest("2.0.0", "darwin-aarch64")}},
       std::nullopt,
       "The update manifest has no entry for platform linux-x86_64",
       {primary, secondary}},
      {"both down", {}, std::nullopt, "could not reach " + secondary, {primary, secondary}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const ManifestFetch fetch = [&](const std::string& url) -> Result<std::string> {
      // Recorded before the answer is looked up, so a failed request counts too.
      asked.push_back(url);
      const auto answer = c.answers.find(url);
      if (answer == c.answers.end()) return failure("could not reach " + url);
      return answer->second;
    };
    const auto result = check_update_endpoints(kEndpoints, fetch, "1.0.0", "linux-x86_64");
    EXPECT_EQ(asked, c.asked) << c.name;
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      // A failed result has no value to compare below.
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result.value() ? std::optional(result.value()->version) : std::nullopt, c.update) << c.name;
  }
  // An empty list is an error rather than "up to date", even though the fetch would succeed.
  const auto none = check_update_endpoints(
      {}, [](const std::string&) { return Result<std::string>(""); }, "1.0.0", "linux-x86_64");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No update endpoints are configured");
}

}  // namespace
}  // namespace halvi::services
