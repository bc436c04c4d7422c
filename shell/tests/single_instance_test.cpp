#include "framework/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures.h"
#include "framework/opened.h"

namespace halvi::framework {
namespace {

namespace fs = std::filesystem;

// What a later launch sends is what the running instance turns back into paths and links.
TEST(Handover, LaunchArgumentsReachTheRunningInstanceAsTheyWereMeant) {
  testing::TempDir folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const std::vector<std::string> urls =
      launch_urls({"Papers and notes/Résumé – été.pdf", "/abs/with%percent.txt", "halvi://auth/callback?code=x&state=y",
                   "file://fileserver/share/c.pdf"});
  fs::current_path(previous);

  std::vector<std::string> received;
  ASSERT_TRUE(parse_handover_message(handover_message(urls), received));
  EXPECT_EQ(received, urls);
  const OpenedItems split = sort_opened(received);
  EXPECT_EQ(split.files, (std::vector<std::string>{(folder.path() / "Papers and notes/Résumé – été.pdf").string(),
                                                   "/abs/with%percent.txt"}));
  EXPECT_EQ(split.links, std::vector<std::string>{"halvi://auth/callback?code=x&state=y"});

  std::vector<std::string> untouched{"kept"};
  for (const char* text : {"", "not json", "[]", R"({"urls":"a"})", R"({"urls":["a",1]})"}) {
    EXPECT_FALSE(parse_handover_message(text, untouched)) << text;
  }
  EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

// Files come from GIO's own file objects; a file: URL of another machine is never a local path.
TEST(OpenedItems, LocalFilesBecomePathsAndOtherSchemesStayLinks) {
  struct Case {
    const char* url;
    const char* file;  // nullptr: not a local file
    bool link;
  };
  const Case cases[] = {
      {"file:///home/ana/Papers%20and%20notes/R%C3%A9sum%C3%A9%20%E2%80%93%20%C3%A9t%C3%A9.pdf",
       "/home/ana/Papers and notes/Résumé – été.pdf", false},
      {"file://localhost/tmp/a.pdf", "/tmp/a.pdf", false},
      {"FILE://LocalHost/tmp/b.pdf", "/tmp/b.pdf", false},
      {"file:///tmp/%FF.bin", "/tmp/\xEF\xBF\xBD.bin", false},  // not UTF-8: replaced
      {"file://fileserver/share/c.pdf", nullptr, false},        // another machine: dropped
      {"file:///tmp/nul%00byte", nullptr, false},               // no path holds a NUL
      {"halvi://auth/callback?code=x&state=y", nullptr, true},
      {"https://example.com/a?b=c", nullptr, true},
      {"not a url", nullptr, false},
  };
  for (const auto& c : cases) {
    const OpenedItems split = sort_opened({c.url});
    if (c.file) {
      EXPECT_EQ(split.files, std::vector<std::string>{c.file}) << c.url;
    } else {
      EXPECT_TRUE(split.files.empty()) << c.url;
    }
    EXPECT_EQ(split.links, c.link ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
  }
}

}  // namespace
}  // namespace halvi::framework
