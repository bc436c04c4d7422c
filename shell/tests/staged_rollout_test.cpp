/*
 * Checks the staged rollout gate piece by piece: a percentage is read from a manifest body, a
 * client number is reduced to a bucket, and a client is let through when its bucket lies below the
 * percentage. No percentage means no gate at all, while 0 admits nobody. The last test covers
 * where the client number lives, a .client-id file that is reused while it parses and replaced
 * when it does not.
 */
#include "updates/staged_rollout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/fixtures.h"

namespace halvi::services {
namespace {
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StagedRollout, OnlyAWholeNumberBelowAHundredGates) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {R"({"rollout": 0})", 0},
      {R"({"rollout": 50, "version": "1.0.0"})", 50},
      {R"({"rollout": 99})", 99},
      {R"({"rollout": 100})", std::nullopt},
      {R"({"rollout": 250})", std::nullopt},
      {R"({"rollout": -5})", std::nullopt},
      {R"({"rollout": 50.5})", std::nullopt},
      {R"({"rollout": "50"})", std::nullopt},
      {R"({"rollout": null})", std::nullopt},
      {R"({"version": "1.0.0"})", std::nullopt},
      {R"([{"rollout": 10}])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [body, percentage] : cases) {
    EXPECT_EQ(rollout_percentage(body), percentage) << body;
  }
}

TEST(StagedRollout, AdmitsTheBucketsBelowThePercentage) {
  struct Case {
    std::uint64_t client_id;
    int percentage;
    bool admitted;
  };
  // The bucket is the client number modulo 100 and the comparison is strict: 49 passes at 50
  // percent and 50 does not, while 100 wraps to bucket 0 and passes at 1 percent.
  const Case cases[] = {
      {0, 0, false},
      {99, 0, false},
      {1234, 50, true},
      {49, 50, true},
      {50, 50, false},
      {99, 50, false},
      {100, 1, true},
      {18446744073709551615ull, 15, false},
      {18446744073709551615ull, 16, true},  // the largest number falls in bucket 15
      {7, 99, true},
      {99, 99, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rollout_admits(client_bucket(c.client_id), c.percentage), c.admitted)
        << c.client_id << " at " << c.percentage << "%";
  }
  EXPECT_EQ(rollout_skip_message(client_bucket(1234), 20),
            "Staged rollout: client bucket 34 not in 20% rollout, skipping update");
}

TEST(StagedRollout, KeepsAReadableClientIdAndReplacesAnUnreadableOne) {
  // White space around the digits is dropped, but a sign, a gap between digits or a value past 64
  // bits gives no number; 18446744073709551616 must not wrap round to 0.
  const std::pair<const char*, std::optional<std::uint64_t>> texts[] = {
      {"1234", 1234},
      {"  1234 \n", 1234},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"12 34", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, number] : texts) EXPECT_EQ(parse_client_id(text), number) << '"' << text << '"';

  const testing::TempDir home;
  const auto data_folder = home.path() / ".halvi";
  fs::create_directories(data_folder);
  std::ofstream(data_folder / ".client-id") << "  1234 \n";
  EXPECT_EQ(client_bucket(obtain_client_id(data_folder)), 34);
  // Reading a usable number leaves the file's bytes alone, spaces included.
  EXPECT_EQ(read_text(data_folder / ".client-id"), "  1234 \n");

  std::ofstream(data_folder / ".client-id", std::ios::trunc) << "abc";
  const auto fresh = obtain_client_id(data_folder);
  EXPECT_EQ(read_text(data_folder / ".client-id"), std::to_string(fresh));
  // The second call has to return the stored number, or a client would change bucket between
  // checks.
  EXPECT_EQ(obtain_client_id(data_folder), fresh);

  // A data folder not made yet is made with its parents.
  const auto nested = home.path() / "a" / "b";
  const auto created = obtain_client_id(nested);
  EXPECT_EQ(read_text(nested / ".client-id"), std::to_string(created));
}

}  // namespace
}  // namespace halvi::services
