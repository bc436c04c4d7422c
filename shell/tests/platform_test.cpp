#include "framework/platform.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace halvi::framework {
namespace {

TEST(PlatformFolders, CacheFolderFollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg_cache;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, "/home/ada", "/home/ada/.cache/app.example"},
      {"/var/cache/ada", "/home/ada", "/var/cache/ada/app.example"},
      {"relative/cache", "/home/ada", "/home/ada/.cache/app.example"},  // XDG admits absolute paths only
      {"", "/home/ada", "/home/ada/.cache/app.example"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "/home/\xff", std::nullopt},
      {"/var/cache/ada", std::nullopt, "/var/cache/ada/app.example"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", c.xdg_cache);
    environment.set("HOME", c.home);
    const auto folder = platform_cache_dir("app.example");
    EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.expected)
        << c.xdg_cache.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(PlatformFolders, ResourcesLieBesideTheExecutable) {
  EXPECT_EQ(resource_dir(), own_executable().parent_path() / "resources");
  EXPECT_TRUE(own_executable().is_absolute());
  ASSERT_FALSE(process_arguments().empty());
}

}  // namespace
}  // namespace halvi::framework
