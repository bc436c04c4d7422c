/*
 * Saves and reads the library folder setting, picks the folder in force, moves a library to a new
 * place and copies folder trees. Each test starts with a scratch HOME, which puts config.json in
 * its .halvi folder and the default library in Documents/Halvi. That file is the state the calls
 * share: save_vault or change_vault writes it, and a later current_vault_dir reads it, so the
 * order of calls within a test matters.
 */
#include "features/library.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "services/library_location.h"

namespace halvi::features {
namespace {

using services::AppConfig;
using services::copy_dir_recursive;
using services::current_vault_dir;
using services::default_vault_dir;
using services::load_app_config;
using services::save_app_config;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class LibraryTest : public ::testing::Test {
 protected:
  TempDir home;
  // Reads `home`, so it must stay declared after it.
  ScopedEnv home_env{"HOME", home.path().native()};
  fs::path data_dir = home / ".halvi";
  fs::path default_dir = home / "Documents" / "Halvi";

  // Takes paths that are missing or name a file, which the fallback tests rely on. A failed ASSERT
  // returns from this helper only; the calling test carries on with the failure recorded.
  void save_vault(const fs::path& path) {
    AppConfig config;
    config.vault_path = path.native();
    ASSERT_TRUE(save_app_config(config).ok());
  }
};

TEST_F(LibraryTest, StoredFormIsPrettyJsonWithoutVaultPathWhenUnset) {
  // Nothing here creates data_dir beforehand, so saving has to make the folder as well.
  ASSERT_TRUE(save_app_config(AppConfig{}).ok());
  EXPECT_EQ(read_file(data_dir / "config.json"), "{}");
  save_vault("/some/where \"quoted\"");
  // Compared byte for byte: two-space indent, escaped quotes and no newline at the end.
  EXPECT_EQ(read_file(data_dir / "config.json"), "{\n  \"vault_path\": \"/some/where \\\"quoted\\\"\"\n}");
  EXPECT_EQ(load_app_config().vault_path, "/some/where \"quoted\"");
  // The write goes through a temporary file; none is left beside the real one.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1);
}

TEST_F(LibraryTest, ReadFormAcceptsOnlyOneStringVaultPath) {
  struct Case {
    const char* content;
    std::optional<std::string> expected;
  };
  // Broken JSON, a wrong type and a repeated key all read as no saved path, not as an error. In
  // the last row the nested vault_path, a number, must not be taken for the outer one, and unknown
  // keys are passed over.
  const Case cases[] = {
      {"", std::nullopt},
      {"{}", std::nullopt},
      {"{\"vault_path\": null}", std::nullopt},
      {"{\"vault_path\": 5}", std::nullopt},
      {"[\"/x\"]", std::nullopt},
      {"{\"vault_path\": \"/x\"", std::nullopt},
      {"{\"vault_path\": \"/x\", \"vault_path\": \"/y\"}", std::nullopt},
      {"{\"other\": {\"vault_path\": 1}, \"vault_path\": \"/x\", \"theme\": 2}", "/x"},
  };
  // Has to run before the loop, whose first write creates the file.
  EXPECT_EQ(load_app_config().vault_path, std::nullopt) << "missing file";
  for (const auto& c : cases) {
    write_file(data_dir / "config.json", c.content);
    EXPECT_EQ(load_app_config().vault_path, c.expected) << c.content;
  }
}

TEST_F(LibraryTest, CurrentVaultDirFallsBackToTheDefault) {
  EXPECT_EQ(current_vault_dir(), default_dir);

  save_vault(home / "Elsewhere" / "Lib");
  EXPECT_EQ(current_vault_dir(), home / "Elsewhere" / "Lib");
  // Holds only because current_vault_dir was called just above; saving the path is not what is
  // being tested for creating it.
  EXPECT_TRUE(fs::is_directory(home / "Elsewhere" / "Lib")) << "a missing saved folder is created on asking";
  EXPECT_EQ(get_vault_path(), (home / "Elsewhere" / "Lib").native());

  write_file(home / "a-file", "x");
  save_vault(home / "a-file");
  EXPECT_EQ(current_vault_dir(), default_dir) << "a saved path naming a file";
  // A folder below a regular file cannot be created by any user, so this fails even for root,
  // where taking away permissions would not.
  save_vault(home / "a-file" / "below");
  EXPECT_EQ(current_vault_dir(), default_dir) << "a saved folder that cannot be created";
  EXPECT_EQ(load_app_config().vault_path, (home / "a-file" / "below").native()) << "config.json is left alone";
}

TEST_F(LibraryTest, WithoutHomeTheDefaultIsInsideTheDataFolder) {
  ScopedEnv no_home("HOME", std::nullopt);
  // With no HOME the data folder is relative, so the default library depends on the working
  // folder.
  EXPECT_EQ(default_vault_dir(), fs::path(".halvi") / "library");
  // The byte 0xFF occurs nowhere in valid UTF-8, and such a HOME is treated like an unset one.
  ScopedEnv bad_home("HOME", std::string("/tmp/\xff"));
  EXPECT_EQ(default_vault_dir(), fs::path(".halvi") / "library") << "HOME that is not valid text";
}

TEST_F(LibraryTest, PickVaultFolderAnswersTheChoiceOrNull) {
  // Stands in for the system dialog: an empty `answer` is a cancelled choice, and the title is
  // kept so the test can check it.
  struct Picker : FolderPicker {
    std::optional<fs::path> answer;
    std::string title;
    std::optional<fs::path> pick_folder(std::string_view t) override {
      title = t;
      return answer;
    }
  } picker;
  EXPECT_EQ(pick_vault_folder(picker), std::nullopt);
  EXPECT_EQ(picker.title, "Choose where to create the Halvi folder");
  picker.answer = fs::path("/home/u/\xffname");
  // The answer is text, so the invalid byte 0xFF comes back as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(pick_vault_folder(picker), "/home/u/\xEF\xBF\xBDname");
}

TEST_F(LibraryTest, ChangeVaultTargetsAndRefusals) {
  fs::create_directories(default_dir);
  write_file(home / "outside-marker", "");
  struct Case {
    std::string new_path;
    std::optional<fs::path> moved_to;  // empty: not moved
    std::string error;                 // empty: no error
  };
  const std::string h = home.path().native();
  // The rows share one config and run in order, so the row that really moves the library comes
  // last. A folder called Halvi is added to the given path unless it already ends in that name, in
  // any case: Documents means Documents/Halvi, which is in force, while Work/halvi stays as it is.
  // The home path with "2" added shares its leading text but is a sibling, so whole path
  // components must be compared.
  const Case cases[] = {
      {h + "/Documents", std::nullopt, ""},  // names the folder in force: false
      {h + "/Documents/Halvi/", std::nullopt, ""},
      {h + "/Documents/Halvi/sub", std::nullopt, "The new library folder can't be inside the current one"},
      {h + "2/Halvi", std::nullopt, "Vault path must be within your home directory"},
      {h + "/../elsewhere", std::nullopt, "Vault path must be within your home directory"},
      {"/", std::nullopt, "Vault path must be within your home directory"},
      {h + "/Work/halvi", home / "Work" / "halvi", ""},
  };
  for (const auto& c : cases) {
    const auto result = change_vault(c.new_path);
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok()) << c.new_path;
      EXPECT_EQ(result.error(), c.error) << c.new_path;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.new_path << ": " << result.error();
    // True tells that the library changed place, even though the old folder is empty here; false
    // means the path named the folder already in use.
    EXPECT_EQ(result.value(), c.moved_to.has_value()) << c.new_path;
    if (c.moved_to) {
      // Reads the config again, which proves that the move was also saved.
      EXPECT_EQ(current_vault_dir(), *c.moved_to);
    }
  }
  EXPECT_FALSE(fs::exists(home.path().native() + "2")) << "a refused target is never created";
  EXPECT_FALSE(fs::exists(home / "Documents" / "Halvi" / "sub"));
}

TEST_F(LibraryTest, ChangeVaultMovesEntriesAndLeavesClashes) {
  write_file(default_dir / "notes.md", "mine");
  write_file(default_dir / ".DS_Store", "finder");
  write_file(default_dir / "Project" / "a.pdf", "pdf");
  write_file(default_dir / "clash.txt", "old");
  // Puts a file of the same name at the target before the move, so one entry cannot be moved
  // without overwriting.
  write_file(home / "New" / "Halvi" / "clash.txt", "new");

  // Only the parent is passed; the files are expected one level down, in New/Halvi.
  const auto result = change_vault((home / "New").native());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result.value());
  const fs::path target = home / "New" / "Halvi";
  EXPECT_EQ(read_file(target / "notes.md"), "mine");
  EXPECT_EQ(read_file(target / "Project" / "a.pdf"), "pdf");
  EXPECT_EQ(read_file(target / "clash.txt"), "new");
  // Neither version is lost: the target keeps its own and the old folder keeps the one that
  // clashed.
  EXPECT_EQ(read_file(default_dir / "clash.txt"), "old");
  EXPECT_TRUE(fs::exists(default_dir / ".DS_Store"));
  EXPECT_FALSE(fs::exists(target / ".DS_Store"));
  // The new folder is saved although entries stayed behind in the old one.
  EXPECT_EQ(read_file(data_dir / "config.json"), "{\n  \"vault_path\": \"" + target.native() + "\"\n}");
}

TEST_F(LibraryTest, ChangeVaultCopiesAcrossVolumes) {
  // /dev/shm is a volume of its own here, so renames into it fail and the copy path runs.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second volume";
  TempDir other_volume("/dev/shm");
  // A target must lie within HOME, so HOME itself goes to the second volume while the old library
  // stays on the first.
  ScopedEnv shm_home("HOME", other_volume.path().native());
  fs::path old_library = home / "Old";
  write_file(old_library / "file.txt", "text");
  write_file(old_library / "folder" / "inner.txt", "inner");
  // This link points back up to the old library, so a copy that followed it would go round in
  // circles.
  fs::create_directory_symlink("..", old_library / "folder" / "up");
  fs::create_symlink("file.txt", old_library / "link");
  // Must come after the change of HOME, or the setting would land in the config of the first home
  // and change_vault would not see it.
  save_vault(old_library);

  const auto result = change_vault(other_volume.path().native());
  ASSERT_TRUE(result.ok()) << result.error();
  const fs::path target = other_volume / "Halvi";
  EXPECT_EQ(read_file(target / "file.txt"), "text");
  EXPECT_EQ(read_file(target / "folder" / "inner.txt"), "inner");
  // The link text is compared, not what it leads to: relative links are made again as they were.
  EXPECT_EQ(fs::read_symlink(target / "folder" / "up"), "..");
  EXPECT_EQ(fs::read_symlink(target / "link"), "file.txt");
  // Copied entries are removed from the source, so the result matches that of a plain rename.
  EXPECT_TRUE(fs::is_empty(old_library));
}

TEST_F(LibraryTest, CopyDirRecursiveKeepsLinksAndReportsErrors) {
  write_file(home / "src" / "a" / "b.txt", "b");
  // Leads from inside the tree to its top; following it would never end.
  fs::create_directory_symlink(home / "src", home / "src" / "a" / "loop");
  ASSERT_TRUE(copy_dir_recursive(home / "src", home / "dst").ok());
  EXPECT_EQ(read_file(home / "dst" / "a" / "b.txt"), "b");
  EXPECT_TRUE(fs::is_symlink(home / "dst" / "a" / "loop"));

  const auto missing = copy_dir_recursive(home / "nope", home / "dst2");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read dir \"" + (home / "nope").native() + "\": No such file or directory");
  write_file(home / "blocker", "");
  // The parent of the destination is a regular file, so the folder cannot be created.
  const auto blocked = copy_dir_recursive(home / "src", home / "blocker" / "x");
  ASSERT_FALSE(blocked.ok());
  // rfind from position 0 tests only the beginning, leaving the system's own wording of the reason
  // open.
  EXPECT_EQ(blocked.error().rfind("Failed to create dir \"" + (home / "blocker" / "x").native() + "\": ", 0), 0u);
  // The destination lies inside the source, where a walk could meet the files it has just written.
  EXPECT_FALSE(copy_dir_recursive(home / "src", home / "src" / "a" / "copy").ok()) << "into itself";
}

}  // namespace
}  // namespace halvi::features
