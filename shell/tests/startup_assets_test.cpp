/*
 * Runs record_startup_assets over a table of earlier states of a data folder and compares the
 * reported changes with the files left behind. Each row gets its own temporary folder with a
 * resources tree, an optional version record and an optional copy of the last page. What is
 * reported and what is written are separate results: a first start writes both records yet reports
 * no change.
 */
#include "services/startup_assets.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace halvi::services {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(StartupAssets, TellsWhatChangedAndRewritesOnlyThat) {
  struct Case {
    const char* name;
    std::optional<std::string> app_version;  // content of .app-version before setup
    std::optional<std::string> marker;       // content of .frontend-index.html
    bool resources_found;
    bool version_changed, frontend_changed;
    // Kept apart from version_changed because an empty or absent record is filled in without
    // counting as a change.
    bool version_written;
  };
  const std::string page = "<html>new</html>\n";
  const Case cases[] = {
      {"first start", std::nullopt, std::nullopt, true, false, false, true},
      {"same version with a line end, same page", "0.5.40\n", page, true, false, false, false},
      {"older version", "0.5.39", page, true, true, false, true},
      {"update from a build without a marker", "0.5.39", std::nullopt, true, true, true, true},
      {"same version, new page", " 0.5.40 ", "<html>old</html>\n", true, false, true, false},
      {"page differs only in trailing white space", "0.5.40", "<html>new</html>", true, false, true, false},
      {"resource folder not found", "0.5.40", "<html>old</html>\n", false, false, false, false},
      {"empty version record", "", page, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path data = root / ".halvi";
    write_file(root / "resources" / "frontend" / "index.html", page);
    if (c.app_version) write_file(data / ".app-version", *c.app_version);
    if (c.marker) write_file(data / ".frontend-index.html", *c.marker);
    const auto version_before = c.app_version;

    const auto resources = c.resources_found ? std::optional<fs::path>(root / "resources") : std::nullopt;
    // The last argument says whether a version record existed beforehand. Of the two rows without
    // a marker, the one with a record expects a frontend change and the first start does not.
    const auto changes = record_startup_assets(data, "0.5.40", resources, c.app_version.has_value());
    EXPECT_EQ(changes.version_changed, c.version_changed);
    EXPECT_EQ(changes.frontend_changed, c.frontend_changed);
    // An unwritten record must keep its exact bytes, so "0.5.40\n" still ends in its line break.
    EXPECT_EQ(read_file(data / ".app-version"), c.version_written ? "0.5.40" : version_before.value_or(""));
    if (c.resources_found) {
      EXPECT_EQ(read_file(data / ".frontend-index.html"), page);
    } else {
      // Dereferences marker, so a row without resources has to supply one.
      EXPECT_EQ(read_file(data / ".frontend-index.html"), *c.marker) << "the marker is left alone";
    }
  }
}

}  // namespace
}  // namespace halvi::services
