/*
 * Checks the start-up step that deletes the web cache folder when the recorded app version differs
 * from the one given. The fixture builds a throwaway home with a filled cache; record() writes the
 * version file the step compares with, and check() runs the step, returning its standard output
 * and keeping the error text in errors.
 */
#include "app/version_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures.h"

namespace halvi::app {
namespace {
namespace fs = std::filesystem;

constexpr const char* kIdentifier = "app.example.test";
constexpr const char* kCleared = "Cleared WKWebView disk cache for version upgrade\n";

class VersionCheck : public ::testing::Test {
 protected:
  VersionCheck() {
    environment.set("HOME", home.path().string());
    // Unset so that a value from the surrounding environment cannot lead away from HOME/.cache,
    // where the cache member points.
    environment.set("XDG_CACHE_HOME", std::nullopt);
    fs::create_directories(cache / "WebKitCache");
    std::ofstream(cache / "WebKitCache" / "entry") << "cached";
  }

  void record(const std::string& text) {
    fs::create_directories(home.path() / ".halvi");
    std::ofstream(home.path() / ".halvi" / ".app-version", std::ios::binary) << text;
  }

  std::string check() {
    std::ostringstream out, err;
    clear_web_cache_after_upgrade("0.5.40", kIdentifier, out, err);
    errors = err.str();
    return out.str();
  }

  testing::ScopedEnvironment environment;
  testing::TempDir home;
  fs::path cache = home.path() / ".cache" / kIdentifier;
  std::string errors;
};

TEST_F(VersionCheck, SameVersionKeepsTheCacheSilently) {
  for (const char* same : {"0.5.40\n", "  0.5.40 \r\n\t"}) {
    record(same);
    EXPECT_EQ(check(), "");
    EXPECT_TRUE(fs::exists(cache / "WebKitCache" / "entry"));
  }
}

TEST_F(VersionCheck, AnyOtherRecordClearsTheCache) {
  // Plain text comparison: a newer record is a change too, and bytes that are not UTF-8 read as empty.
  for (const char* other : {"0.5.39\n", "0.5.41", "", "0.5.40\xff"}) {
    // The previous round deleted the folder, so it is made again; otherwise the check that it is
    // gone would pass by itself.
    fs::create_directories(cache);
    record(other);
    EXPECT_EQ(check(), kCleared) << other;
    EXPECT_FALSE(fs::exists(cache)) << other;
    EXPECT_EQ(errors, "");
  }
}

TEST_F(VersionCheck, FirstStartPrintsEvenWithNothingToDelete) {
  fs::remove_all(cache);
  EXPECT_EQ(check(), kCleared);
  EXPECT_EQ(errors, "");
}

TEST_F(VersionCheck, WithoutHomeNothingHappens) {
  environment.set("HOME", std::nullopt);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(errors, "");
  // cache was computed from the temp folder, not from HOME, so it still names the right place.
  EXPECT_TRUE(fs::exists(cache / "WebKitCache" / "entry"));
}

}  // namespace
}  // namespace halvi::app
