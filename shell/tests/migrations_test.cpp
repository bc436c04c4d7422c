/*
 * Runs the start-up data migrations over real folder trees and checks the files, the printed text
 * and the saved library path afterwards. One table covers moves out of a legacy folder, app data
 * leaving a saved library folder, and a library leaving the data folder for Documents/Halvi.
 * Separate tests cover moves between volumes and a missing HOME. The config is found through HOME,
 * so each test sets that before it saves or reads a path.
 */
#include "services/migrations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "fixtures.h"
#include "services/library_location.h"

namespace halvi::services {
namespace {

using testing::capture_output;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The folders of one case. Only `home` and `data` exist when a case starts; the others appear when
// its arrange step writes into them.
struct Tree {
  fs::path home, data, legacy, library;
};

// Gives a path as the messages print it. It escapes nothing, so it suits only paths without quotes
// or backslashes.
std::string q(const fs::path& path) { return "\"" + path.native() + "\""; }

// Writes to the config below the current HOME, so it belongs after the ScopedEnv of the test.
void save_vault(const fs::path& path) {
  AppConfig config;
  config.vault_path = path.native();
  ASSERT_TRUE(save_app_config(config).ok());
}

std::optional<std::string> saved_vault() { return load_app_config().vault_path; }

// The steps are functions of the tree because its paths are known only once the scratch folder of
// the case has been made.
struct Case {
  const char* name;
  std::function<void(const Tree&)> arrange;
  std::function<std::string(const Tree&)> out;  // expected standard output
  std::function<void(const Tree&)> check;
};

TEST(Migrations, CasesOverFolderTrees) {
  const Case cases[] = {
      {"a current layout changes nothing",
       [](const Tree& t) {
         write_file(t.data / "halvi.db", "db");
         // A legacy folder without a database, beside a data folder that has one, gives no reason
         // to move anything.
         write_file(t.legacy / "other", "");
         write_file(t.library / "cap.pdf", "");
       },
       [](const Tree&) { return ""; },
       [](const Tree& t) {
         // A start that moves nothing must not write a config either.
         EXPECT_FALSE(fs::exists(t.data / "config.json"));
         EXPECT_TRUE(fs::exists(t.library / "cap.pdf"));
       }},
      {"legacy data moves into the data folder",
       [](const Tree& t) {
         write_file(t.legacy / "halvi.db", "legacy-db");
         write_file(t.legacy / "halvi.db-wal", "wal");
         write_file(t.legacy / "uploads" / "u.png", "png");
         write_file(t.legacy / "library" / "a.txt", "a");
         write_file(t.legacy / "library" / "clash.txt", "legacy");
         write_file(t.library / "clash.txt", "current");
         // The data folder has a leftover log but no database, so the legacy data still moves. A
         // write-ahead log belongs to the one database it was written for, so this one must not
         // end up beside the legacy halvi.db.
         write_file(t.data / "halvi.db-wal", "stale wal");
       },
       [](const Tree& t) { return "Migrating data from " + q(t.legacy) + " to " + q(t.data) + "\n"; },
       [](const Tree& t) {
         EXPECT_EQ(read_file(t.data / "halvi.db"), "legacy-db");
         EXPECT_EQ(read_file(t.data / "halvi.db-wal"), "wal") << "journal files replace stale ones";
         EXPECT_EQ(read_file(t.data / "uploads" / "u.png"), "png");
         // Uploads go to the data folder, but the legacy library goes to Documents/Halvi.
         EXPECT_EQ(read_file(t.library / "a.txt"), "a");
         EXPECT_EQ(read_file(t.library / "clash.txt"), "current");
         EXPECT_EQ(read_file(t.legacy / "library" / "clash.txt"), "legacy");
       }},
      {"legacy data is left alone when the data folder has a database",
       [](const Tree& t) {
         write_file(t.legacy / "halvi.db", "legacy-db");
         write_file(t.legacy / "uploads" / "u.png", "png");
         write_file(t.legacy / "library" / "a.txt", "a");
         // This file alone decides: the uploads and the library below clash with nothing, yet they
         // stay where they are too.
         write_file(t.data / "halvi.db", "db");
       },
       [](const Tree&) { return ""; },
       [](const Tree& t) {
         EXPECT_EQ(read_file(t.data / "halvi.db"), "db");
         EXPECT_TRUE(fs::exists(t.legacy / "uploads" / "u.png"));
         EXPECT_TRUE(fs::exists(t.legacy / "library" / "a.txt"));
       }},
      {"vault_path equal to the data folder skips the layout migration",
       [](const Tree& t) {
         write_file(t.data / "halvi.db", "db");
         write_file(t.data / "library" / "x.txt", "x");
         // Names the data folder with an extra "." and a trailing slash, so the paths must be
         // normalised before they are compared. Taken for a separate folder, it would have its app
         // data moved onto itself.
         save_vault(t.data / "." / "");
       },
       [](const Tree& t) { return "Migrating library from " + q(t.data / "library") + " → " + q(t.library) + "\n"; },
       [](const Tree& t) {
         EXPECT_EQ(read_file(t.library / "x.txt"), "x");
         // Once emptied, the old folder is removed, so the next start has no library left to move.
         EXPECT_FALSE(fs::exists(t.data / "library"));
         EXPECT_EQ(saved_vault(), t.library.native());
       }},
      {"a saved folder holding app data gives it to the data folder",
       [](const Tree& t) {
         const fs::path saved = t.home / "Vault";
         write_file(saved / "halvi-meta.db", "meta");
         // No fixed list of journal endings would hold this name; it has to be recognised by how
         // it begins.
         write_file(saved / "halvi.db-journal-anything", "j");
         write_file(saved / ".model-cache" / "m", "m");
         write_file(saved / "Uploads" / "keep", "");
         write_file(saved / "capture.pdf", "pdf");
         // The nested library folder is folded into the saved one: inner.txt rises one level,
         // while capture.pdf stays below because that name is taken there.
         write_file(saved / "library" / "inner.txt", "inner");
         write_file(saved / "library" / "capture.pdf", "nested clash");
         // In the case above, a folder like this sets off the library migration; here the layout
         // migration runs first and holds it back.
         write_file(t.data / "library" / "old.txt", "old");
         save_vault(saved);
       },
       [](const Tree& t) {
         const fs::path saved = t.home / "Vault";
         return "Migrating vault layout: app data " + q(saved) + " → " + q(t.data) + ", content stays in " + q(saved) +
                "\n";
       },
       [](const Tree& t) {
         const fs::path saved = t.home / "Vault";
         EXPECT_EQ(read_file(t.data / "halvi-meta.db"), "meta");
         EXPECT_EQ(read_file(t.data / "halvi.db-journal-anything"), "j");
         EXPECT_TRUE(fs::exists(t.data / ".model-cache" / "m"));
         EXPECT_TRUE(fs::exists(saved / "Uploads" / "keep")) << "names are compared exactly";
         EXPECT_FALSE(fs::exists(t.data / "Uploads"));
         EXPECT_EQ(read_file(saved / "inner.txt"), "inner");
         EXPECT_EQ(read_file(saved / "capture.pdf"), "pdf");
         EXPECT_TRUE(fs::exists(saved / "library" / "capture.pdf"));
         EXPECT_TRUE(fs::exists(t.data / "library" / "old.txt")) << "no library migration in the same start";
         EXPECT_EQ(saved_vault(), saved.native());
       }},
      {"a name clash leaves the entry and still saves the default",
       [](const Tree& t) {
         write_file(t.data / "library" / "a.txt", "a");
         write_file(t.data / "library" / "clash.txt", "old");
         write_file(t.library / "clash.txt", "new");
       },
       [](const Tree& t) { return "Migrating library from " + q(t.data / "library") + " → " + q(t.library) + "\n"; },
       [](const Tree& t) {
         EXPECT_EQ(read_file(t.library / "a.txt"), "a");
         EXPECT_EQ(read_file(t.library / "clash.txt"), "new");
         EXPECT_EQ(read_file(t.data / "library" / "clash.txt"), "old");
         EXPECT_EQ(saved_vault(), t.library.native());
         // The clashing file keeps the old folder in being, so a second start tries again and
         // prints the same line, although the default is already saved.
         const auto again = capture_output([&] { run_data_migrations(t.data, t.legacy); });
         EXPECT_EQ(again.out, "Migrating library from " + q(t.data / "library") + " → " + q(t.library) + "\n");
       }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // A fresh HOME for each case keeps a config saved by one from reaching the next.
    ScopedEnv home_env("HOME", home.path().native());
    const Tree tree{home.path(), home / ".halvi", home / "legacy", home / "Documents" / "Halvi"};
    // Only the data folder is made in advance; a case without a library or legacy folder must cope
    // with their absence.
    fs::create_directories(tree.data);
    c.arrange(tree);
    const auto printed = capture_output([&] { run_data_migrations(tree.data, tree.legacy); });
    EXPECT_EQ(printed.out, c.out(tree));
    // Holds for the cases with clashes as well: an entry left behind for its name is not reported
    // as a warning.
    EXPECT_EQ(printed.err, "");
    c.check(tree);
  }
}

// Renames into /dev/shm cross volumes here, so these take the copy paths.
class CrossVolumeMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so no test meets an empty `other`.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second volume";
    other = std::make_unique<TempDir>("/dev/shm");
  }
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().native()};
  fs::path data = home / ".halvi";
  // A pointer, because the folder may be made only after SetUp has found the second volume.
  std::unique_ptr<TempDir> other;
};

TEST_F(CrossVolumeMigration, LayoutMigrationWarnsThenCopies) {
  const fs::path saved = other->path() / "Vault";
  write_file(saved / "halvi.db", "db");
  write_file(saved / "derived-assets" / "d.bin", "d");
  save_vault(saved);
  // No legacy folder is given, so only the saved folder can be a source.
  const auto printed = capture_output([&] { run_data_migrations(data, std::nullopt); });
  // The warning tells of the failed rename, not of a lost file: the copy that follows succeeds.
  // Its end is the system's own text, so only the beginning is looked for.
  EXPECT_NE(printed.err.find("Warning: failed to migrate halvi.db: "), std::string::npos) << printed.err;
  EXPECT_NE(printed.err.find("Warning: failed to migrate derived-assets: "), std::string::npos) << printed.err;
  EXPECT_EQ(read_file(data / "halvi.db"), "db");
  EXPECT_EQ(read_file(data / "derived-assets" / "d.bin"), "d");
  // The sources are gone after the copy, so the outcome is still a move.
  EXPECT_FALSE(fs::exists(saved / "halvi.db"));
  EXPECT_FALSE(fs::exists(saved / "derived-assets"));
}

TEST_F(CrossVolumeMigration, LibraryMigrationWithAFailedCopyKeepsTheOldFolder) {
  const fs::path library = home / "Documents" / "Halvi";
  fs::create_directories(library.parent_path());
  // The default library always lies below HOME, so a link is what puts it on the other volume.
  fs::create_directory_symlink(other->path(), library);
  write_file(data / "library" / "moved.txt", "m");
  ASSERT_EQ(::mkfifo((data / "library" / "pipe").c_str(), 0600), 0);  // a copy of a pipe fails
  // A choice other than the default, so that the last check can tell whether the migration
  // replaced it.
  save_vault(home / "Chosen");
  const auto printed = capture_output([&] { run_data_migrations(data, std::nullopt); });
  EXPECT_EQ(printed.err, "Warning: some library files could not be moved to " + q(library) + ", keeping " +
                             q(data / "library") + "\n");
  EXPECT_EQ(read_file(other->path() / "moved.txt"), "m") << "what moved stays moved";
  EXPECT_TRUE(fs::exists(data / "library" / "pipe"));
  // Unlike a name clash, which still saves the default, a failed copy leaves the setting as it
  // was.
  EXPECT_EQ(saved_vault(), (home / "Chosen").native());
}

TEST(Migrations, WithoutHomeTheLibraryFolderIsNotMovedOntoItself) {
  TempDir work;
  // Without HOME the paths are relative, so the test needs a working folder of its own.
  testing::ScopedWorkingDir cwd(work.path());
  ScopedEnv no_home("HOME", std::nullopt);
  // Here the default library is .halvi/library, the very folder the library migration would move
  // from, so source and target are the same.
  write_file(work / ".halvi" / "library" / "x.txt", "x");
  const auto printed = capture_output([] { run_data_migrations(".halvi", std::nullopt); });
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(read_file(work / ".halvi" / "library" / "x.txt"), "x");
  // With nothing moved, the default must not be saved either.
  EXPECT_FALSE(fs::exists(work / ".halvi" / "config.json"));
}

}  // namespace
}  // namespace halvi::services
