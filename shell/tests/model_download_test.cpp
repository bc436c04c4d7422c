// The model download against the stand-in download host (tests/standins/model-host.mjs) on loopback,
// and which host the download goes to.
#include "features/model_download.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "config/build_settings.h"
#include "fixtures.h"
#include "services/child_process.h"

namespace halvi::features {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t kSize = 4 * 1024 * 1024 + 12'345;  // not a whole number of MiB

// The stand-in's bytes (modelByte in model-host.mjs).
std::string expected_bytes(std::uint64_t from, std::uint64_t to) {
  std::string bytes;
  bytes.reserve(to - from);
  for (std::uint64_t i = from; i < to; ++i) bytes.push_back(static_cast<char>((i * 7 + (i >> 11)) & 0xff));
  return bytes;
}

// The stand-in host as a child process, stopped at the end of the test.
class ModelHost {
 public:
  explicit ModelHost(std::uint64_t size = kSize)
      : standin_("model-host.mjs", {"--size", std::to_string(size)}),
        port_(static_cast<std::uint16_t>(std::stoi(standin_.first_line()))) {}

  ModelSource source(const std::string& mode) const {
    return {.url = "http://127.0.0.1:" + std::to_string(port_) + "/" + mode + std::string(kModelRemotePath),
            .stall_time = std::chrono::seconds(2)};
  }
  // The Range header of each request so far; null for none.
  nlohmann::json ranges() const {
    nlohmann::json ranges = nlohmann::json::array();
    for (const auto& request :
         nlohmann::json::parse(testing::http_body(testing::http_get(port_, "/__standin/requests"))))
      ranges.push_back(request["range"]);
    return ranges;
  }

 private:
  testing::Standin standin_;
  std::uint16_t port_ = 0;
};

struct Recorded {
  std::vector<DownloadProgress> events;
  ProgressSink sink() {
    return [this](const DownloadProgress& progress) { events.push_back(progress); };
  }
};

fs::path model_in(const TempDir& home) { return home / "models" / "SmolLM3-Q4_K_M.gguf"; }
fs::path part_in(const TempDir& home) { return home / "models" / "SmolLM3-Q4_K_M.gguf.part"; }

TEST(ModelDownload, FreshDownloadReachesTheModelNameWithProgressInOrder) {
  ModelHost host;
  TempDir home;
  Recorded recorded;
  const auto path = download_llm_model(home.path(), host.source("plain"), recorded.sink());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path.value(), model_in(home).string());
  EXPECT_EQ(testing::read_file(model_in(home)), expected_bytes(0, kSize));
  EXPECT_FALSE(fs::exists(part_in(home)));
  EXPECT_EQ(host.ranges(), nlohmann::json::array({nullptr}));

  // One event per MiB reached (4 of them), then the final one.
  ASSERT_EQ(recorded.events.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_GE(recorded.events[i].downloaded, (i + 1) * 1'048'576);
    EXPECT_LT(recorded.events[i].downloaded, (i + 2) * 1'048'576);
    EXPECT_EQ(recorded.events[i].total, kSize);
    EXPECT_EQ(recorded.events[i].percent, recorded.events[i].downloaded * 100 / kSize);
    EXPECT_EQ(recorded.events[i].status, "downloading");
  }
  const auto& last = recorded.events.back();
  EXPECT_EQ(to_json(last).dump(), "{\"downloaded\":" + std::to_string(kSize) + ",\"total\":" + std::to_string(kSize) +
                                      ",\"percent\":100,\"status\":\"complete\"}");
}

TEST(ModelDownload, ACutConnectionResumesFromThePartFile) {
  ModelHost host;
  TempDir home;
  Recorded recorded;
  const auto cut = download_llm_model(home.path(), host.source("cut-once"), recorded.sink());
  ASSERT_FALSE(cut);
  const auto kept = fs::file_size(part_in(home));
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, kSize);
  EXPECT_FALSE(fs::exists(model_in(home)));

  recorded.events.clear();
  const auto resumed = download_llm_model(home.path(), host.source("cut-once"), recorded.sink());
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(testing::read_file(model_in(home)), expected_bytes(0, kSize));
  EXPECT_EQ(host.ranges(), nlohmann::json::array({nullptr, "bytes=" + std::to_string(kept) + "-"}));
  // The resumed events count the bytes that were already there.
  ASSERT_FALSE(recorded.events.empty());
  EXPECT_GT(recorded.events.front().downloaded, kept);
  EXPECT_EQ(recorded.events.front().total, kSize);
}

TEST(ModelDownload, AnswersThatDoNotContinueThePartFileStartOverOrFinish) {
  struct Case {
    const char* name;
    const char* mode;
    std::string part;  // the `.part` file before the download
    nlohmann::json ranges;
  };
  const std::string junk(1'500'000, 'x');
  const std::vector<Case> cases = {
      // A 206 from another offset: the junk is dropped and the file fetched whole.
      {"wrong range start", "wrong-start", junk, {"bytes=1500000-", nullptr}},
      // A 200 to a Range request: the file is emptied and written from its start.
      {"whole file again", "no-length", junk, {"bytes=1500000-"}},
      // 416 for a `.part` file that already holds everything: it only needs its final name.
      {"already complete", "plain", expected_bytes(0, kSize), {"bytes=" + std::to_string(kSize) + "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelHost host;
    TempDir home;
    testing::write_file(part_in(home), c.part);
    Recorded recorded;
    const auto path = download_llm_model(home.path(), host.source(c.mode), recorded.sink());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(testing::read_file(model_in(home)) == expected_bytes(0, kSize), true);
    EXPECT_EQ(host.ranges(), c.ranges);
    ASSERT_FALSE(recorded.events.empty());
    EXPECT_EQ(recorded.events.back().status, "complete");
    EXPECT_EQ(recorded.events.back().percent, 100u);
  }
}

TEST(ModelDownload, FailuresLeaveThePartFileForALaterCall) {
  ModelHost host;
  TempDir home;
  testing::write_file(part_in(home), expected_bytes(0, 1000));
  Recorded recorded;

  const auto missing = download_llm_model(home.path(), host.source("missing"), recorded.sink());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Download failed with status 404 Not Found");
  EXPECT_EQ(fs::file_size(part_in(home)), 1000u);

  // A stalled host ends the transfer instead of blocking the model for ever.
  const auto stalled = download_llm_model(home.path(), host.source("stall"), recorded.sink());
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().find("too slow"), std::string::npos) << stalled.error();

  const auto later = download_llm_model(home.path(), host.source("plain"), recorded.sink());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(testing::read_file(model_in(home)), expected_bytes(0, kSize));
}

TEST(ModelDownload, CallersDuringATransferShareIt) {
  ModelHost host;
  TempDir home;
  Recorded first_events;
  std::optional<services::Result<std::string>> first;
  std::thread first_caller([&] { first = download_llm_model(home.path(), host.source("stall"), first_events.sink()); });
  while (host.ranges().empty()) std::this_thread::yield();

  Recorded second_events;
  const auto second = download_llm_model(home.path(), host.source("plain"), second_events.sink());
  first_caller.join();
  ASSERT_FALSE(second);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->error(), second.error());
  EXPECT_EQ(host.ranges().size(), 1u);  // the second caller sent nothing
}

TEST(ModelDownload, AChecksumMismatchKeepsTheDamagedFileOutOfPlace) {
  ModelHost host;
  TempDir home;
  ModelSource source = host.source("plain");
  source.sha256 = std::string(64, '0');
  Recorded recorded;
  const auto path = download_llm_model(home.path(), source, recorded.sink());
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().find("checksum"), std::string::npos);
  EXPECT_FALSE(fs::exists(model_in(home)));
  EXPECT_FALSE(fs::exists(part_in(home)));

  testing::write_file(home / "expected", expected_bytes(0, kSize));
  const auto sum = services::run_command("sha256sum", {(home / "expected").string()});
  ASSERT_TRUE(sum);
  source.sha256 = sum.value().standard_output.substr(0, 64);
  const auto checked = download_llm_model(home.path(), source, recorded.sink());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_TRUE(fs::exists(model_in(home)));
}

// The environment may point the download at a loopback stand-in, and nowhere else.
TEST(ModelDownload, OnlyALoopbackOriginFromTheEnvironmentReplacesTheBuildsHost) {
  const std::string build_host(config::build::kModelDownloadHost);
  struct Case {
    std::optional<std::string> value;
    std::string host;  // where the download then goes
  };
  const std::vector<Case> cases = {
      {std::nullopt, build_host},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"http://localhost:8123/plain", "http://localhost:8123/plain"},
      {"https://mirror.example", build_host},
      {"http://127.0.0.1.mirror.example:80", build_host},
      {"http://127.0.0.1:80@mirror.example", build_host},
      {"http://127.0.0.1", build_host},
      {"", build_host},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    testing::ScopedEnvironment env;
    env.set("HALVI_MODEL_DOWNLOAD_HOST", c.value);
    EXPECT_EQ(build_model_source().url, c.host + std::string(kModelRemotePath));
  }
}

}  // namespace
}  // namespace halvi::features
