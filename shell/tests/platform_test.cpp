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

TEST(PlatformFolders, HomeIsAFolderNameInUtf8) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"/home/ada", "/home/ada"}, {std::nullopt, std::nullopt}, {"", std::nullopt}, {"/home/\xff", std::nullopt}};
  for (const auto& [home, expected] : cases) {
    testing::ScopedEnvironment environment;
    environment.set("HOME", home);
    const auto folder = home_dir();
    EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, expected)
        << home.value_or("(unset)");
  }
}

// The migration reads the application's data folder as an older build's; WebKit's files stay out of it.
TEST(PlatformFolders, WebsiteDataLivesApartFromTheApplicationsDataFolder) {
  testing::TempDir home;
  testing::ScopedEnvironment environment;
  environment.set("XDG_DATA_HOME", std::nullopt);
  environment.set("HOME", home.path().string());
  const auto app_folder = platform_data_dir("app.example");
  const auto website_data = platform_website_data_dir("app.example");
  ASSERT_TRUE(app_folder && website_data);
  EXPECT_EQ(*website_data, home / ".local/share/app.example-website-data");
  EXPECT_EQ(website_data->parent_path(), app_folder->parent_path()) << "a sibling, not inside";

  // An earlier build's local storage moves over with the web view's other folders; our files stay.
  testing::write_file(*app_folder / "localstorage" / "halvi-app_localhost_0.localstorage", "theme");
  testing::write_file(*app_folder / "storage" / "salt", "s");
  testing::write_file(*app_folder / "halvi.db", "records");
  move_older_website_data("app.example");
  EXPECT_EQ(testing::read_file(*website_data / "localstorage" / "halvi-app_localhost_0.localstorage"), "theme");
  EXPECT_TRUE(std::filesystem::exists(*website_data / "storage" / "salt"));
  EXPECT_FALSE(std::filesystem::exists(*app_folder / "localstorage"));
  EXPECT_TRUE(std::filesystem::exists(*app_folder / "halvi.db"));

  // Once the own folder exists, nothing is moved again.
  testing::write_file(*app_folder / "localstorage" / "later", "x");
  move_older_website_data("app.example");
  EXPECT_TRUE(std::filesystem::exists(*app_folder / "localstorage" / "later"));
  EXPECT_FALSE(std::filesystem::exists(*website_data / "localstorage" / "later"));
}

// A card without a render node (a display controller alone) is no GPU to draw on.
TEST(PlatformDevices, AGpuIsARenderNode) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false}, {{"card0"}, false}, {{"card0", "renderD128"}, true}, {{"by-path", "renderD129"}, true}};
  for (const auto& [entries, expected] : cases) {
    testing::TempDir devices;
    for (const auto& name : entries) testing::write_file(devices / name, "");
    EXPECT_EQ(has_gpu_render_node(devices.path()), expected) << entries.size() << " entries";
  }
  EXPECT_FALSE(has_gpu_render_node("/nonexistent/dri"));
}

TEST(PlatformFolders, ResourcesLieBesideTheExecutable) {
  EXPECT_EQ(resource_dir(), own_executable().parent_path() / "resources");
  EXPECT_TRUE(own_executable().is_absolute());
  ASSERT_FALSE(process_arguments().empty());
}

}  // namespace
}  // namespace halvi::framework
