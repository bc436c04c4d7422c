/*
 * Turns library paths given as text into real files, and checks that reveal and open reach the
 * desktop only through that step. The fixture points HOME at a scratch folder, saves a library
 * folder in the app config, and fills that folder and the default one with files and symlinks. The
 * tests then call the feature functions against this tree. Desktop calls go to recording lambdas,
 * so no real application is started.
 */
#include "features/library_files.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "services/library_location.h"

namespace halvi::features {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A home with a saved library folder and the default one beside it, and a folder outside both that
// links lead to. The working folder is a scratch one, so its development layouts hold nothing.
class LibraryPaths : public ::testing::Test {
 protected:
  TempDir home;
  TempDir outside;
  TempDir working;
  // Members are built in declaration order, so `working` has to stand above this line: its path is
  // read here.
  testing::ScopedWorkingDir in_working{working.path()};
  testing::ScopedEnvironment env;
  fs::path saved = home / "vault";
  fs::path fallback = home / "Documents" / "Halvi";

  void SetUp() override {
    env.set("HOME", home.path().string());
    // A set HALVI_LIBRARY_DIR goes ahead of the saved folder, so a value from the developer's own
    // shell would change what the tests resolve.
    env.set("HALVI_LIBRARY_DIR", std::nullopt);
    env.set("HALVI_DATA_DIR", std::nullopt);
    services::AppConfig config;
    config.vault_path = saved.string();
    // The config is written below HOME, so the environment has to be in place before this save.
    ASSERT_TRUE(services::save_app_config(config).ok());

    write_file(saved / "a.pdf", "a");
    write_file(saved / "sub" / "b.txt", "b");
    write_file(fallback / "only-default.txt", "d");
    write_file(outside / "secret.txt", "s");
    fs::create_symlink(outside / "secret.txt", saved / "link-out.txt");
    fs::create_symlink(outside.path(), saved / "folder-out");
    fs::create_symlink(saved / "a.pdf", saved / "link-in.pdf");
    // The saved folder's entry leads out; the default folder's real file of that name is never used.
    fs::create_symlink(outside / "secret.txt", saved / "both.txt");
    write_file(fallback / "both.txt", "d");
  }
};

TEST_F(LibraryPaths, ResolveInsideTheFirstRootThatHoldsTheEntry) {
  // Resolved paths come back with links followed, so the expected ones are made canonical too; the
  // scratch folder may itself sit behind a link.
  const fs::path real_saved = fs::canonical(saved);
  // "/../a.pdf" is refused as absolute, so that check comes before the one for "..". "a/../b"
  // would stay inside the library, yet any ".." is refused. The last row gives its length, 8, to
  // keep the zero byte: cut at that byte, the name would be "a.pdf", which exists.
  const struct {
    std::string path;
    fs::path resolved;
    std::string error = {};  // when set, the refusal instead
  } cases[] = {
      {"a.pdf", real_saved / "a.pdf"},
      {"./sub/b.txt", real_saved / "sub" / "b.txt"},
      {"", real_saved},
      {"only-default.txt", fs::canonical(fallback) / "only-default.txt"},
      {"link-in.pdf", real_saved / "a.pdf"},
      {"/etc/hostname", {}, "Absolute paths not allowed for library paths"},
      {"/../a.pdf", {}, "Absolute paths not allowed for library paths"},
      {"a/../b", {}, "Path traversal detected: '..' not allowed in library paths"},
      {"../vault/a.pdf", {}, "Path traversal detected: '..' not allowed in library paths"},
      {"link-out.txt", {}, "Path escapes library directory"},
      {"folder-out/secret.txt", {}, "Path escapes library directory"},
      {"both.txt", {}, "Path escapes library directory"},
      {"missing.pdf", {}, "File not found: missing.pdf"},
      {std::string("a.pdf\0/x", 8), {}, "File not found: " + std::string("a.pdf\0/x", 8)},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_library_path(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(resolved.ok()) << c.path << ": " << resolved.error();
      EXPECT_EQ(resolved.value(), c.resolved) << c.path;
    } else {
      ASSERT_FALSE(resolved.ok()) << c.path << " resolved to " << resolved.value();
      EXPECT_EQ(resolved.error(), c.error) << c.path;
    }
  }
}

TEST_F(LibraryPaths, TheLibraryTheApplicationWasStartedWithComesFirst) {
  // Both this folder and the saved one hold a.pdf, which shows the order; sub/b.txt is only in the
  // saved one, which shows that the search goes on to the next root.
  const fs::path started = home / "started-with";
  write_file(started / "a.pdf", "x");
  env.set("HALVI_LIBRARY_DIR", started.string());
  EXPECT_EQ(resolve_library_path("a.pdf").value(), fs::canonical(started) / "a.pdf");
  EXPECT_EQ(resolve_library_path("sub/b.txt").value(), fs::canonical(saved) / "sub" / "b.txt");

  env.set("HALVI_LIBRARY_DIR", "");  // empty would mean the working folder
  // The roots are listed as configured, hence the comparison with plain `saved` and not its
  // canonical form.
  EXPECT_EQ(library_roots().front(), saved);
}

TEST_F(LibraryPaths, RevealAndOpenAskTheDesktopOnlyForResolvedFiles) {
  std::vector<std::pair<std::string, fs::path>> asked;
  // Both lambdas hold this by reference, so setting it later changes what the same `desktop`
  // answers.
  std::optional<std::string> desktop_error;
  const auto recorder = [&](const char* verb) {
    // `verb` is copied because it is a parameter of the outer lambda and is gone once that
    // returns.
    return [&, verb](const fs::path& entry) {
      asked.emplace_back(verb, entry);
      return desktop_error;
    };
  };
  const FileDesktop desktop{recorder("reveal"), recorder("open")};

  EXPECT_TRUE(reveal_library_file("sub/b.txt", desktop).ok());
  EXPECT_TRUE(open_library_file("a.pdf", desktop).ok());
  EXPECT_EQ(reveal_library_file("link-out.txt", desktop).error(), "Path escapes library directory");
  EXPECT_EQ(open_library_file("../a.pdf", desktop).error(),
            "Path traversal detected: '..' not allowed in library paths");
  const fs::path real_saved = fs::canonical(saved);
  // The whole list is compared, so the two refused calls must have added nothing to it.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, fs::path>>{{"reveal", real_saved / "sub" / "b.txt"},
                                                                  {"open", real_saved / "a.pdf"}}));

  desktop_error = "No application is registered as handling this file";
  EXPECT_EQ(open_library_file("a.pdf", desktop).error(),
            "Failed to open file: No application is registered as handling this file");
  EXPECT_EQ(reveal_library_file("a.pdf", desktop).error(),
            "Failed to reveal file: No application is registered as handling this file");
}

}  // namespace
}  // namespace halvi::features
