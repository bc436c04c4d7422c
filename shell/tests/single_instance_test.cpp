#include "framework/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/run_events.h"
#include "fixtures.h"

namespace halvi::framework {
namespace {

namespace fs = std::filesystem;

// What a later launch sends is what the running instance turns back into paths and links.
TEST(Handover, LaunchArgumentsReachTheRunningInstanceAsTheyWereMeant) {
  testing::TempDir folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const std::vector<std::string> urls = launch_urls(
      {"Papers and notes/Résumé – été.pdf", "/abs/with%percent.txt", "halvi://auth/callback?code=x&state=y"});
  fs::current_path(previous);

  std::vector<std::string> received;
  ASSERT_TRUE(parse_handover_message(handover_message(urls), received));
  EXPECT_EQ(received, urls);
  const app::OpenedUrls split = app::split_opened_urls(received);
  EXPECT_EQ(split.files, (std::vector<std::string>{(folder.path() / "Papers and notes/Résumé – été.pdf").string(),
                                                   "/abs/with%percent.txt"}));
  EXPECT_EQ(split.links, std::vector<std::string>{"halvi://auth/callback?code=x&state=y"});

  std::vector<std::string> untouched{"kept"};
  for (const char* text : {"", "not json", "[]", R"({"urls":"a"})", R"({"urls":["a",1]})"}) {
    EXPECT_FALSE(parse_handover_message(text, untouched)) << text;
  }
  EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace halvi::framework
