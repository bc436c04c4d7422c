/*
 * Exercises feature logic on real files in scratch folders: the model file's status, moving paths
 * to the Trash, forwarding native menu choices and packing a clipboard image. The largest part
 * concerns trash_files, which takes its paths in order, skips missing ones, stops at the first it
 * must refuse and moves the others through a Trash, a set of callbacks. The tests build that Trash
 * with TestTrash, which hands out slots under a root of their choosing. HOME is pointed at a
 * scratch folder before files are moved, because the home folder bounds what may go.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "features/assistant.h"
#include "features/library_files.h"
#include "features/workspace.h"
#include "fixtures.h"
#include "framework/text.h"
#include "framework_fakes.h"

namespace halvi::features {
namespace {

namespace fs = std::filesystem;

// Makes a file of the given length without writing its content: the stream creates it empty or
// truncates an old one, and the resize then sets the length. The parent folders must come first,
// since opening a stream does not create them.
void sized_file(const fs::path& path, std::uintmax_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path).close();
  fs::resize_file(path, size);
}

TEST(LlmModelStatus, DownloadedOnlyAboveOneBillionBytes) {
  testing::TempDir data;
  const fs::path model = data.path() / "models" / "SmolLM3-Q4_K_M.gguf";

  const LlmModelStatus missing = llm_model_status(data.path());
  EXPECT_FALSE(missing.downloaded);
  EXPECT_EQ(missing.size_bytes, 0u);
  EXPECT_EQ(missing.path, model.string()) << "the path names the expected file even when it is missing";

  // Takes both sides of the limit: exactly 1,000,000,000 bytes is not yet a downloaded model, one
  // byte more is. The larger file comes last and stays for the JSON check below.
  for (const auto& [size, downloaded] : {std::pair{1'000'000'000ull, false}, std::pair{1'000'000'001ull, true}}) {
    sized_file(model, size);  // sparse, so no disk is used
    const LlmModelStatus status = llm_model_status(data.path());
    EXPECT_EQ(status.size_bytes, size);
    EXPECT_EQ(status.downloaded, downloaded) << size;
  }
  // Compares the exact text, so the order of the keys counts as well as their values.
  EXPECT_EQ(to_json(llm_model_status(data.path())).dump(),
            R"({"downloaded":true,"path":")" + model.string() + R"(","size_bytes":1000000001})");
}

// Number 0 leaves the name as it is; any other goes before the last extension, so "archive.tar.gz"
// with 1 becomes "archive.tar 1.gz". A leading dot does not start an extension: ".profile" gives
// ".profile 1", while ".config.json" gives ".config 1.json".
TEST(TrashFiles, CountedNames) {
  const struct {
    const char* name;
    unsigned n;
    const char* expected;
  } cases[] = {
      {"report.pdf", 0, "report.pdf"},           {"report.pdf", 1, "report 1.pdf"}, {"report.pdf", 2, "report 2.pdf"},
      {"archive.tar.gz", 1, "archive.tar 1.gz"}, {".profile", 1, ".profile 1"},     {"README", 3, "README 3"},
      {".config.json", 1, ".config 1.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(counted_name(c.name, c.n), c.expected) << c.name << " " << c.n;
}

// The real reservation in a Trash of the test's own: records in info/, entries in files/.
struct TestTrash {
  fs::path root;
  // The callback copies root, so the returned Trash stays usable even after this object is gone.
  Trash trash() const {
    return Trash{
        [root = root](const fs::path& origin, const std::function<std::string(unsigned)>& name_for)
            -> std::variant<framework::TrashSlot, std::string> {
          fs::create_directories(root / "files");
          fs::create_directories(root / "info");
          // Tries 0, 1, 2 and so on until neither the record nor the entry exists. With
          // "notes.txt" and "notes 1.txt" already in files/, numbers 0 and 1 are passed over and
          // the slot is "notes 2.txt", although info/ holds no record for the first two.
          for (unsigned n = 0;; ++n) {
            framework::TrashSlot slot{root / "files" / name_for(n), root / "info" / (name_for(n) + ".trashinfo")};
            if (fs::exists(slot.record) || fs::exists(slot.destination)) continue;
            // Writing the record before returning claims the name: a further request sees it as
            // taken even if the entry has not been moved yet.
            std::ofstream(slot.record) << origin.string();
            return slot;
          }
        },
        framework::release_trash_slot};
  }
};

TEST(TrashFiles, MovesExistingFilesOfTheHomeFolderAndRefusesWhatLeadsOutOfIt) {
  testing::TempDir home;
  testing::TempDir outside;
  testing::ScopedEnvironment env;
  env.set("HOME", home.path().string());
  const TestTrash test_trash{home.path() / "Trash"};
  const Trash trash = test_trash.trash();
  const fs::path docs = home.path() / "docs";
  fs::create_directories(docs / "folder" / "inner");
  for (const char* name : {"notes.txt", "b.txt"}) std::ofstream(docs / name).close();
  std::ofstream(docs / "folder" / "inner" / "x.md").close();
  std::ofstream(outside.path() / "c.txt").close();
  // The link lies in the home folder but its target does not, which lets the second call below
  // tell the two apart.
  fs::create_symlink(outside.path() / "c.txt", docs / "link-out.txt");
  // The Trash already holds notes.txt and notes 1.txt.
  fs::create_directories(test_trash.root / "files");
  std::ofstream(test_trash.root / "files" / "notes.txt").close();
  std::ofstream(test_trash.root / "files" / "notes 1.txt").close();

  // The trailing slash leaves the path without a last component, yet the entry must still arrive
  // as files/folder with its content.
  const auto count =
      trash_files({(docs / "notes.txt").string(), (docs / "gone.txt").string(), (docs / "folder/").string()}, trash);
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(count.value(), 2u) << "a path that no longer exists is skipped, not counted";
  EXPECT_TRUE(fs::exists(test_trash.root / "files" / "notes 2.txt"));
  EXPECT_TRUE(fs::exists(test_trash.root / "info" / "notes 2.txt.trashinfo"));
  EXPECT_TRUE(fs::exists(test_trash.root / "files" / "folder" / "inner" / "x.md"));
  EXPECT_FALSE(fs::exists(docs / "notes.txt"));

  // The first path is fine, the second is refused and ends the call, so b.txt has moved and is not
  // put back. The message quotes the link as it was passed, not the target it was judged by.
  const auto refused = trash_files(
      {(docs / "b.txt").string(), (docs / "link-out.txt").string(), (outside.path() / "c.txt").string()}, trash);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Cannot trash files outside home directory: \"" + (docs / "link-out.txt").string() + "\"")
      << "a link inside the home folder is judged by where it points";
  EXPECT_TRUE(fs::exists(test_trash.root / "files" / "b.txt"));
  EXPECT_TRUE(fs::exists(outside.path() / "c.txt"));

  // With HOME unset, a path that exists ends in an error, because there is no home folder to
  // compare it with.
  env.set("HOME", std::nullopt);
  EXPECT_EQ(trash_files({(outside.path() / "c.txt").string()}, trash).error(), "HOME environment variable not set");
  EXPECT_EQ(trash_files({"/no/such/file"}, trash).value(), 0u) << "nothing exists, so HOME is never read";
}

// Three relations to a protected folder are told apart: being it, lying in it and holding it. The
// library folder is the exception, as single files in it may go. Names are compared as whole path
// components, so ".halvi2" and "Halvi-old" are free although they begin like protected ones. Where
// a folder holds several protected ones, as ".local/share" does, the refusal names the Trash.
TEST(TrashFiles, RefusesTheFoldersTheApplicationAndTheUserCannotDoWithout) {
  const fs::path home = "/home/ada";
  const ProtectedFolders folders{home,
                                 home / ".local/share/Trash",
                                 home / ".halvi",
                                 home / "Documents/Halvi",
                                 home / ".cache/app.halvi.desktop",
                                 home / ".local/share/app.halvi.desktop-website-data"};
  const struct {
    const char* path;
    const char* refusal;  // nullptr: may go to the Trash
  } cases[] = {
      {"/home/ada", "Cannot trash the home folder"},
      {"/home/ada/.local/share/Trash", "Cannot trash the Trash"},
      {"/home/ada/.local/share/Trash/files/old.pdf", "Cannot trash what is in the Trash"},
      {"/home/ada/.local", "Cannot trash a folder that holds the Trash"},
      {"/home/ada/.halvi", "Cannot trash Halvi's data folder"},
      {"/home/ada/.halvi/halvi.db", "Cannot trash what is in Halvi's data folder"},
      {"/home/ada/Documents/Halvi", "Cannot trash the library folder"},
      {"/home/ada/Documents", "Cannot trash a folder that holds the library folder"},
      {"/home/ada/.cache/app.halvi.desktop", "Cannot trash the web view's cache"},
      {"/home/ada/.cache", "Cannot trash a folder that holds the web view's cache"},
      {"/home/ada/.local/share/app.halvi.desktop-website-data", "Cannot trash the web view's storage"},
      {"/home/ada/.local/share/app.halvi.desktop-website-data/localstorage",
       "Cannot trash what is in the web view's storage"},
      {"/home/ada/.local/share", "Cannot trash a folder that holds the Trash"},
      {"/home/ada/.cache/other-app", nullptr},
      {"/home/ada/Documents/Halvi/report.pdf", nullptr},
      {"/home/ada/Documents/report.pdf", nullptr},
      {"/home/ada/.halvi2", nullptr},
      {"/home/ada/Documents/Halvi-old", nullptr},
  };
  for (const auto& c : cases) {
    // The same text serves as both path arguments, so this table says nothing about links or ".."
    // parts; the next test covers those.
    const auto refusal = trash_refusal(c.path, c.path, folders);
    if (c.refusal == nullptr) {
      // The message is built only when the expectation fails, that is when a refusal exists, so
      // the dereference never meets an empty optional.
      EXPECT_FALSE(refusal) << c.path << ": " << *refusal;
    } else {
      // A missing refusal turns into empty text, which matches no expected message, so the case
      // fails without reading an empty optional.
      EXPECT_EQ(refusal.value_or(""), std::string(c.refusal) + ": \"" + c.path + "\"") << c.path;
    }
  }
}

// The refusals judge where a path really leads: ".." parts and links are resolved first.
TEST(TrashFiles, RefusalsFollowDotDotsAndLinks) {
  testing::TempDir home;
  testing::ScopedEnvironment env;
  env.set("HOME", home.path().string());
  const TestTrash test_trash{home.path() / "Trash"};
  const fs::path data = home.path() / ".halvi";
  const fs::path library = home.path() / "Documents" / "Halvi";
  // The web view's folders are left out of the list, as no case here concerns them.
  const ProtectedFolders folders{home.path(), test_trash.root, data, library};
  fs::create_directories(library);
  fs::create_directories(data);
  // This folder must exist for the cases that step through "docs/.." and for the link created in
  // it.
  fs::create_directories(home.path() / "docs");
  fs::create_symlink(library, home.path() / "docs" / "library-link");

  const struct {
    std::string path;
    std::string refusal;
  } cases[] = {
      {(home.path() / "docs" / ".." / ".halvi").string(), "Cannot trash Halvi's data folder"},
      {(home.path() / "docs" / "library-link").string(), "Cannot trash the library folder"},
      {(home.path() / "docs" / "..").string(), "Cannot trash the home folder"},
  };
  for (const auto& c : cases) {
    // One path per call, since a refusal would keep later paths from being judged. The expected
    // message repeats the path as given: "docs/../.halvi" is judged as ".halvi" but quoted with
    // its dots.
    const auto refused = trash_files({c.path}, test_trash.trash(), folders);
    ASSERT_FALSE(refused.ok()) << c.path;
    EXPECT_EQ(refused.error(), c.refusal + ": \"" + c.path + "\"");
  }
  EXPECT_TRUE(fs::exists(library));
  EXPECT_TRUE(fs::exists(data));
}

// A drop's sources go to the Trash in one call, in order, until the first refusal: what came
// before it stays in the Trash, it and everything after it stay where they are.
TEST(TrashFiles, TheFirstRefusalEndsTheCommand) {
  const struct {
    std::vector<std::string> paths;  // "~" is the home folder, "/outside" a folder beside it
    std::vector<std::string> trashed;
    std::vector<std::string> kept;
    std::string refusal;  // and the path it names; none: the count
    std::string refused;
  } cases[] = {
      {{"~/a.txt", "~/b.txt"}, {"a.txt", "b.txt"}, {}, "", ""},
      {{"~/a.txt", "/outside/c.txt", "~/b.txt"},
       {"a.txt"},
       {"/outside/c.txt", "~/b.txt"},
       "Cannot trash files outside home directory",
       "/outside/c.txt"},
      {{"~/a.txt", "~/gone.txt", "~/Documents/Halvi", "~/b.txt"},
       {"a.txt"},
       {"~/Documents/Halvi", "~/b.txt"},
       "Cannot trash the library folder",
       "~/Documents/Halvi"},
      {{"~/.halvi/halvi.db", "~/a.txt", "~/link-out.txt", "~/b.txt"},
       {},
       {"~/.halvi/halvi.db", "~/a.txt", "~/b.txt", "/outside/c.txt"},
       "Cannot trash what is in Halvi's data folder",
       "~/.halvi/halvi.db"},
      {{"~/a.txt", "~/b.txt", "~/link-out.txt", "~/Trash/files/old.pdf"},
       {"a.txt", "b.txt"},
       {"/outside/c.txt", "~/Trash/files/old.pdf"},
       "Cannot trash files outside home directory",
       "~/link-out.txt"},
  };
  // Each case gets fresh folders, so files moved by one case cannot be missing in the next. The
  // environment is declared after the folders and therefore restored before they are removed.
  for (const auto& c : cases) {
    testing::TempDir home;
    testing::TempDir outside;
    testing::ScopedEnvironment env;
    env.set("HOME", home.path().string());
    // Turns the table's short forms into real paths: "~/a.txt" becomes the home folder plus
    // "/a.txt", and "/outside/c.txt" loses its first 8 characters and gains the outside folder.
    // Text that does not begin with "~" must begin with "/outside", since its start is cut off
    // unchecked.
    const auto real = [&](std::string text) {
      if (text.starts_with("~")) return home.path().string() + text.substr(1);
      return outside.path().string() + text.substr(std::string("/outside").size());
    };
    const TestTrash test_trash{home.path() / "Trash"};
    const ProtectedFolders folders{home.path(), test_trash.root, home.path() / ".halvi",
                                   home.path() / "Documents" / "Halvi"};
    // Creating old.pdf also creates files/ in the Trash, which the directory count at the end
    // needs in the case where nothing is trashed.
    for (const char* made : {"~/a.txt", "~/b.txt", "~/.halvi/halvi.db", "~/Trash/files/old.pdf", "/outside/c.txt"}) {
      fs::create_directories(fs::path(real(made)).parent_path());
      std::ofstream(real(made)).close();
    }
    fs::create_directories(real("~/Documents/Halvi"));
    fs::create_symlink(real("/outside/c.txt"), real("~/link-out.txt"));
    std::vector<std::string> paths;
    for (const auto& p : c.paths) paths.push_back(real(p));
    const std::string listed = ::testing::PrintToString(c.paths);

    const auto answer = trash_files(paths, test_trash.trash(), folders);
    // An empty refusal marks the case that must succeed. A skipped path such as "~/gone.txt"
    // stands in neither the trashed nor the kept list.
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer.ok()) << listed << ": " << answer.error();
      EXPECT_EQ(answer.value(), c.trashed.size()) << listed;
    } else {
      ASSERT_FALSE(answer.ok()) << listed;
      EXPECT_EQ(answer.error(), c.refusal + ": \"" + real(c.refused) + "\"") << listed;
    }
    for (const auto& name : c.trashed) {
      EXPECT_TRUE(fs::exists(test_trash.root / "files" / name)) << listed << ": " << name;
      EXPECT_FALSE(fs::exists(real("~/" + name))) << listed << ": " << name;
    }
    for (const auto& p : c.kept) EXPECT_TRUE(fs::exists(real(p))) << listed << ": " << p;
    // In the second case files/ holds old.pdf and a.txt, so 2 entries less 1 gives the 1 expected.
    const auto in_trash = std::distance(fs::directory_iterator(test_trash.root / "files"), {}) - 1;  // and old.pdf
    EXPECT_EQ(in_trash, static_cast<long>(c.trashed.size())) << listed << ": nothing after the refusal moved";
  }
}

// While the application runs, its web view keeps its cache and its local storage in the folders the
// platform names for the application; a drop of either, or of anything in them, is refused.
TEST(TrashFiles, TheWebViewsOwnFoldersStayWhereTheyAre) {
  testing::TempDir home;
  testing::ScopedEnvironment env;
  env.set("HOME", home.path().string());
  // No protected folders are passed to trash_files below, so they have to follow from these
  // variables: without XDG_CACHE_HOME the cache lies under ".cache" in the home folder, while
  // XDG_DATA_HOME moves the storage to "xdg-data".
  env.set("XDG_CACHE_HOME", std::nullopt);
  env.set("XDG_DATA_HOME", (home.path() / "xdg-data").string());
  const fs::path cache = home.path() / ".cache" / "app.halvi.desktop";
  const fs::path storage = home.path() / "xdg-data" / "app.halvi.desktop-website-data";
  // These have to exist, because a missing path would be skipped with a count of 0 rather than
  // refused.
  fs::create_directories(cache / "WebKitCache");
  fs::create_directories(storage / "localstorage");
  const TestTrash test_trash{home.path() / "Trash"};

  const struct {
    fs::path path;
    std::string refusal;
  } cases[] = {
      {cache, "Cannot trash the web view's cache"},
      {cache / "WebKitCache", "Cannot trash what is in the web view's cache"},
      {storage, "Cannot trash the web view's storage"},
      {storage / "localstorage", "Cannot trash what is in the web view's storage"},
  };
  for (const auto& c : cases) {
    const auto refused = trash_files({c.path.string()}, test_trash.trash());
    ASSERT_FALSE(refused.ok()) << c.path;
    EXPECT_EQ(refused.error(), c.refusal + ": \"" + c.path.string() + "\"");
  }
  EXPECT_TRUE(fs::exists(cache / "WebKitCache"));
  EXPECT_TRUE(fs::exists(storage / "localstorage"));
}

// Entries on another file system go to that volume's own trash; a volume without one gets the
// home Trash's counted names, as a failed rename does.
TEST(TrashFiles, EntriesOfOtherVolumesGoToTheirOwnTrash) {
  testing::TempDir home;
  testing::ScopedEnvironment env;
  env.set("HOME", home.path().string());
  const TestTrash test_trash{home.path() / "Trash"};
  Trash trash = test_trash.trash();
  // An ordinary folder inside the home folder, so it passes the check for paths outside it; only
  // the callback below makes it count as another volume.
  const fs::path usb = home.path() / "usb";
  fs::create_directories(usb / ".Trash-1000" / "files");
  for (const char* name : {"far.pdf", "stuck.pdf"}) std::ofstream(usb / name).close();
  std::ofstream(home.path() / "near.pdf").close();
  std::vector<fs::path> sent;
  trash.on_home_volume = [&](const fs::path& entry) { return entry.parent_path() != usb; };
  // Text returned here means the volume could not take the entry, no value means it did. The entry
  // is noted before either answer, so the list also shows attempts that failed.
  trash.trash_on_own_volume = [&](const fs::path& entry) -> std::optional<std::string> {
    sent.push_back(entry);
    if (entry.filename() == "stuck.pdf") return "Unable to find or create trash directory";
    fs::rename(entry, usb / ".Trash-1000" / "files" / entry.filename());
    return std::nullopt;
  };

  const auto count = trash_files(
      {(usb / "far.pdf").string(), (home.path() / "near.pdf").string(), (usb / "stuck.pdf").string()}, trash);
  ASSERT_TRUE(count.ok()) << count.error();
  // One entry went to its own volume's trash, one to the home Trash directly and one there after
  // its own volume failed; all 3 count.
  EXPECT_EQ(count.value(), 3u);
  EXPECT_EQ(sent, (std::vector<fs::path>{usb / "far.pdf", usb / "stuck.pdf"}))
      << "the home volume's entry is ours to name";
  EXPECT_TRUE(fs::exists(usb / ".Trash-1000" / "files" / "far.pdf"));
  EXPECT_FALSE(fs::exists(test_trash.root / "files" / "far.pdf"));
  EXPECT_TRUE(fs::exists(test_trash.root / "files" / "near.pdf"));
  EXPECT_TRUE(fs::exists(test_trash.root / "files" / "stuck.pdf")) << "no trash on its volume: copied home";
  EXPECT_FALSE(fs::exists(usb / "stuck.pdf"));
}

TEST(NativeMenuAction, ForwardsContextAndItemSplitAtTheFirstNul) {
  testing::FakeWindow main("main");
  testing::FakeApp app;
  // The application keeps plain pointers, so the window is declared first and outlives it.
  app.windows_ = {&main};
  // The length is given because a string built from the literal alone would end at the NUL: 10
  // characters, the NUL and 11 more make 22.
  forward_native_menu_action(app, {std::string("category:7\0new-project", 22)});
  forward_native_menu_action(app, {std::string("project:1\0a\0b", 13)});
  forward_native_menu_action(app, {"no separator"});
  // Three actions were forwarded but only two arrive: text without a NUL has no item and sends no
  // event.
  ASSERT_EQ(main.events.size(), 2u);
  EXPECT_EQ(main.events[0].first, "native-menu-action");
  EXPECT_EQ(main.events[0].second, (framework::Json{{"contextId", "category:7"}, {"itemId", "new-project"}}));
  // Only the first NUL separates; the second one stays part of the item.
  EXPECT_EQ(main.events[1].second, (framework::Json{{"contextId", "project:1"}, {"itemId", std::string("a\0b", 3)}}));
}

// The page rebuilds the picture from the reply's Base64: every length of the last group, and bytes
// that are not text, come back whole.
TEST(ClipboardImage, ReplyCarriesThePictureAsBase64OrNull) {
  EXPECT_EQ(clipboard_image_reply(std::nullopt), nullptr);
  // One leftover byte gives two padding signs, two give one and a full group of three gives none.
  // The last entry holds 6 bytes, a NUL among them, and so needs its length spelled out; it yields
  // 8 characters. An empty picture still gives an object with empty data, unlike no picture, which
  // gives null.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\x89PNG\0\xFF", 6), "iVBORwD/"},
  };
  for (const auto& [bytes, text] : cases) {
    const framework::Json reply = clipboard_image_reply(framework::ClipboardImage{"image/png", bytes});
    EXPECT_EQ(reply, (framework::Json{{"mime", "image/png"}, {"data", text}}));
    EXPECT_EQ(framework::decode_base64(text), bytes);
  }
}

}  // namespace
}  // namespace halvi::features
