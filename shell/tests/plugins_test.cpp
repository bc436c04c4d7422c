// The plugin commands pages may invoke: the grant table walked command by command through the real
// router and plugins, and the rules of the plugins that guard something.
#include "framework/plugins.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "config/identity.h"
#include "config/permissions.h"
#include "config/shell_open.h"
#include "features/updates.h"
#include "fixtures.h"
#include "framework/bridge.h"
#include "framework/fs_scope.h"
#include "framework_fakes.h"

namespace halvi::framework {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::FakeWindow;

// Granted in the framework's default sets, but nothing here builds such objects from script.
bool script_built_object(const std::string& grant) {
  return grant.starts_with("image|") || grant.starts_with("menu|") || grant.starts_with("tray|");
}

struct Harness {
  testing::TempDir temp;
  testing::TempDir data;
  FakeWindow main{std::string(config::kMainWindowLabel)};
  FakeWindow quick{std::string(config::kQuickCaptureWindowLabel)};
  FakeApp app;
  std::vector<std::unique_ptr<Plugin>> owned;
  std::unique_ptr<CommandRouter> router;
  std::vector<std::string> opened_uris;

  Harness() {
    app.windows_ = {&main, &quick};
    app.context_.identifier = std::string(config::kIdentifier);
    app.context_.grants = config::permission_grants();
    app.context_.shell_open_pattern = std::string(config::kShellOpenPattern);
    app.context_.deep_link_schemes = {std::string(config::kDeepLinkScheme)};
    owned = core_plugins();
    owned.push_back(shell_plugin([this](const std::string& uri, LaunchDone done) {
      opened_uris.push_back(uri);
      done(std::nullopt);
    }));
    owned.push_back(deep_link_plugin());
    DialogService dialogs;
    dialogs.confirm = [](const ConfirmRequest&, std::function<void(bool)> answer) { answer(true); };
    dialogs.open = [](const OpenRequest&, std::function<void(std::vector<fs::path>)> answer) { answer({"/tmp"}); };
    owned.push_back(dialog_plugin(dialogs));
    owned.push_back(process_plugin());
    owned.push_back(window_state_plugin(data.path()));
    owned.push_back(global_shortcut_plugin());
    owned.push_back(fs_plugin(temp.path()));
    owned.push_back(features::updater_plugin());
    std::vector<Plugin*> plugins;
    for (auto& plugin : owned) {
      plugin->initialise(app);
      plugins.push_back(plugin.get());
    }
    router = std::make_unique<CommandRouter>("key", app.context_.grants, plugins, nullptr);
  }

  Outcome invoke(const std::string& command, Json args = Json::object(), FakeWindow* window = nullptr) {
    auto answer = std::make_shared<std::promise<Outcome>>();
    auto outcome = answer->get_future();
    const Json message{{"key", "key"}, {"command", command}, {"args", std::move(args)}};
    router->route(message.dump(), true, window != nullptr ? *window : main, app,
                  Reply([answer](const Outcome& o) { answer->set_value(o); }));
    return outcome.get();
  }

  Outcome plugin(const std::string& grant, Json args = Json::object()) {
    return invoke("plugin:" + grant, std::move(args));
  }
};

// A minimal valid call for each granted command that is built.
Json minimal_args(Harness& h, const std::string& grant) {
  const std::string file = (h.temp.path() / ("walk-" + grant.substr(grant.find('|') + 1))).string();
  static const std::map<std::string, Json> fixed = {
      {"app|register_listener", {{"event", "back-button"}}},
      {"app|remove_listener", {{"event", "back-button"}, {"id", 1}}},
      {"event|emit", {{"event", "ping"}, {"payload", 1}}},
      {"event|emit_to", {{"target", "quick-capture"}, {"event", "ping"}}},
      {"event|listen", {{"event", "ping"}}},
      {"event|unlisten", {{"event", "ping"}, {"eventId", 1}}},
      {"path|basename", {{"path", "/a/b.txt"}}},
      {"path|dirname", {{"path", "/a/b.txt"}}},
      {"path|extname", {{"path", "/a/b.txt"}}},
      {"path|is_absolute", {{"path", "/a"}}},
      {"path|join", {{"paths", {"a", "b"}}}},
      {"path|normalize", {{"path", "a/./b"}}},
      {"path|resolve", {{"paths", {"a"}}}},
      {"path|resolve_directory", {{"directory", "temp"}}},
      {"window|monitor_from_point", {{"x", 0}, {"y", 0}}},
      {"window|set_size", {{"value", {{"width", 420}, {"height", 180}}}}},
      {"dialog|confirm", {{"message", "Delete?"}}},
      {"shell|open", {{"path", "https://example.com/page"}}},
      {"window-state|restore_state", {{"label", "main"}, {"flags", 63}}},
      {"global-shortcut|register", {{"shortcut", "CommandOrControl+Shift+K"}}},
      {"global-shortcut|unregister", {{"shortcuts", {"CommandOrControl+Shift+K"}}}},
  };
  if (const auto it = fixed.find(grant); it != fixed.end()) return it->second;
  if (grant == "fs|write_file") return {{"path", file}, {"data", "aGk="}};
  if (grant == "fs|mkdir") return {{"path", file}};
  if (grant == "fs|open") return {{"path", file}, {"options", {{"write", true}}}};
  if (grant == "fs|remove") {
    std::ofstream(file) << "x";
    return {{"path", file}};
  }
  if (grant == "fs|write" || grant == "resources|close") {
    const Outcome opened = h.plugin("fs|open", {{"path", file}, {"options", {{"write", true}}}});
    EXPECT_TRUE(opened.ok) << opened.error;
    return grant == "fs|write" ? Json{{"rid", opened.value}, {"data", "aGk="}} : Json{{"rid", opened.value}};
  }
  return Json::object();
}

TEST(PluginGrants, EveryGrantedCommandRunsOrSaysWhatIsMissing) {
  Harness h;
  const auto granted = config::granted_plugin_commands();
  ASSERT_EQ(granted.size(), 109u);
  for (const std::string& grant : granted) {
    const Outcome outcome = h.plugin(grant, minimal_args(h, grant));
    if (script_built_object(grant)) {
      EXPECT_FALSE(outcome.ok) << grant;
      EXPECT_NE(outcome.error.find("show_native_context_menu"), std::string::npos) << grant << ": " << outcome.error;
    } else if (grant.starts_with("updater|")) {
      // This test's build names no update endpoints; download and install alone are one step.
      EXPECT_FALSE(outcome.ok) << grant;
      const bool expected = outcome.error.ends_with("Updates are off: this build names no update endpoints") ||
                            outcome.error.ends_with("use download_and_install");
      EXPECT_TRUE(expected) << grant << ": " << outcome.error;
    } else if (grant == "webview|internal_toggle_devtools") {
      EXPECT_NE(outcome.error.find("development builds"), std::string::npos) << outcome.error;
    } else {
      EXPECT_TRUE(outcome.ok) << grant << ": " << outcome.error;
      EXPECT_EQ(outcome.error.find("not found"), std::string::npos) << grant;
    }
  }
  EXPECT_TRUE(h.app.restarted);
  EXPECT_EQ(h.opened_uris, std::vector<std::string>{"https://example.com/page"});
}

TEST(PluginGrants, OnlyTheTwoWindowsMayInvokePluginCommands) {
  Harness h;
  FakeWindow other("settings");
  EXPECT_TRUE(h.invoke("plugin:app|version", Json::object(), &h.quick).ok);
  const Outcome refused = h.invoke("plugin:app|version", Json::object(), &other);
  EXPECT_EQ(refused.error, "plugin:app|version not allowed on window \"settings\"");
  EXPECT_FALSE(h.plugin("fs|read_file", {{"path", (h.temp.path() / "x").string()}}).ok) << "not granted";
}

TEST(ShellPlugin, OpensOnlyWhatTheOpenPatternAdmits) {
  Harness h;
  for (const char* url :
       {"https://example.com/a?b=c", "http://localhost:8080/x", "mailto:ana@example.com", "tel:+44 20 7946 0000"}) {
    EXPECT_TRUE(h.plugin("shell|open", {{"path", url}}).ok) << url;
  }
  for (const char* url : {"file:///home/ana/Halvi/a.pdf", "mailto:", "javascript:alert(1)", "https://", "smb://x/y"}) {
    const Outcome refused = h.plugin("shell|open", {{"path", url}});
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_EQ(refused.error, std::string("URL not allowed to be opened by the shell: ") + url);
  }
  EXPECT_EQ(h.opened_uris.size(), 4u);
}

TEST(FsPlugin, WritesAndRemovesOnlyInsideTheTemporaryFolder) {
  Harness h;
  testing::TempDir outside;
  fs::create_directory(h.temp / "inner");
  fs::create_directory_symlink(outside.path(), h.temp / "link-out");
  const std::string inside = (h.temp / "inner" / "halvi-upload-1a2b3c4d.png").string();

  const Outcome written = h.plugin("fs|write_file", {{"path", inside}, {"data", "aGVsbG8="}});
  ASSERT_TRUE(written.ok) << written.error;
  std::ifstream in(inside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
  struct stat info {};
  ASSERT_EQ(::stat(inside.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "owner only in a folder every user can write";
  EXPECT_FALSE(h.plugin("fs|write_file", {{"path", inside}, {"data", "aGk="}}).ok) << "created exclusively";

  const std::string refused_paths[] = {
      (outside / "x.txt").string(),
      (h.temp / "inner" / ".." / ".." / "escape.txt").string(),
      (h.temp / "link-out" / "x.txt").string(),
      "relative.txt",
      (h.temp / "missing-folder" / "x.txt").string(),
  };
  for (const auto& path : refused_paths) {
    const Outcome refused = h.plugin("fs|write_file", {{"path", path}, {"data", "aGk="}});
    EXPECT_FALSE(refused.ok) << path;
    EXPECT_EQ(refused.error.find("path not allowed by the file-system scope"), 0u) << path << ": " << refused.error;
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));

  std::ofstream(outside / "keep.txt") << "x";
  EXPECT_FALSE(h.plugin("fs|remove", {{"path", (h.temp / "link-out" / "keep.txt").string()}}).ok);
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(h.plugin("fs|remove", {{"path", inside}}).ok);
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_TRUE(h.plugin("fs|remove", {{"path", (h.temp / "link-out").string()}}).ok) << "the link itself";
  EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "never what it points to";

  EXPECT_FALSE(h.plugin("fs|open", {{"path", inside}, {"options", {{"read", true}}}}).ok) << "only writing is granted";
}

// The page's copies go into a folder of their own that only the user may enter.
TEST(FsPlugin, MakesPrivateFoldersExclusivelyInsideTheTemporaryFolder) {
  Harness h;
  testing::TempDir outside;
  fs::create_directory_symlink(outside.path(), h.temp / "link-out");
  const fs::path folder = h.temp / "halvi-uploads-1a2b3c4d";

  const Outcome made = h.plugin("fs|mkdir", {{"path", folder.string()}});
  ASSERT_TRUE(made.ok) << made.error;
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const Outcome again = h.plugin("fs|mkdir", {{"path", folder.string()}});
  EXPECT_NE(again.error.find("File exists"), std::string::npos)
      << "never a folder someone made before: " << again.error;

  for (const fs::path& path : {outside / "x", h.temp / "link-out" / "x", h.temp / "a" / "b"}) {
    EXPECT_FALSE(h.plugin("fs|mkdir", {{"path", path.string()}}).ok) << path;
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_TRUE(h.plugin("fs|remove", {{"path", folder.string()}}).ok) << "an empty folder is removed";
  EXPECT_FALSE(fs::exists(folder));
}

// Another local process swaps a folder inside the scope for a link to an outside folder and back,
// as fast as it can, while the page creates and removes entries below it: the check and the call
// read the disk at different moments, and no call may land outside whichever moment wins.
TEST(FsPlugin, AFolderSwappedForALinkMeanwhileLeadsNowhereOutside) {
  Harness h;
  testing::TempDir outside;
  fs::create_directories(h.temp / "a" / "b");
  fs::create_directories(outside / "b");
  std::ofstream(outside / "b" / "keep.txt") << "x";
  std::ofstream(h.temp / "a" / "b" / "keep.txt") << "x";
  fs::create_directory_symlink(outside.path(), h.temp / "swapped");
  const std::string a = (h.temp / "a").string(), swapped = (h.temp / "swapped").string();
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);

  std::atomic<bool> stop = false;
  std::atomic<int> swaps = 0;
  std::thread swapper([&] {
    while (!stop) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  const fs::path below = h.temp / "a" / "b";
  int calls = 0, done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 1500 && std::chrono::steady_clock::now() < deadline; ++i) {
    const std::string n = std::to_string(i);
    const Outcome outcomes[] = {
        h.plugin("fs|write_file", {{"path", (below / ("f" + n)).string()}, {"data", "aGk="}}),
        h.plugin("fs|open", {{"path", (below / ("o" + n)).string()}, {"options", {{"write", true}}}}),
        h.plugin("fs|mkdir", {{"path", (below / ("d" + n)).string()}}),
        h.plugin("fs|remove", {{"path", (below / "keep.txt").string()}}),
    };
    for (const auto& outcome : outcomes) done += outcome.ok ? 1 : 0;
    calls += 4;
  }
  stop = true;
  swapper.join();

  std::vector<fs::path> outside_entries;
  for (const auto& entry : fs::recursive_directory_iterator(outside.path())) outside_entries.push_back(entry.path());
  std::sort(outside_entries.begin(), outside_entries.end());
  EXPECT_EQ(outside_entries, (std::vector<fs::path>{outside / "b", outside / "b" / "keep.txt"}))
      << outside_entries.size() << " entries outside after " << calls << " calls and " << swaps << " swaps";
  EXPECT_GT(done, 0) << "some calls found the real folder";
  EXPECT_GT(swaps, 1000);
}

TEST(WindowPlugin, SetSizeRefusesSizesOfZeroOrLess) {
  Harness h;
  for (const Json& size : {Json{{"width", 0}, {"height", 300}}, Json{{"width", 420}, {"height", -1}},
                           Json{{"width", "wide"}, {"height", 300}}}) {
    EXPECT_FALSE(h.plugin("window|set_size", {{"value", size}}).ok) << size.dump();
  }
  EXPECT_EQ(h.main.geometry().width, 800) << "nothing changed";
  EXPECT_TRUE(h.plugin("window|set_size", {{"value", {{"width", 420.4}, {"height", 180}}}}).ok);
  EXPECT_EQ(h.main.geometry().width, 420);
  EXPECT_EQ(h.main.geometry().height, 180);
}

TEST(EventPlugin, EmitToReachesOneWindowAndNamesAnUnknownOne) {
  Harness h;
  EXPECT_TRUE(h.plugin("event|emit_to", {{"target", {{"label", "quick-capture"}}}, {"event", "e"}, {"payload", 2}}).ok);
  EXPECT_EQ(h.quick.events.size(), 1u);
  EXPECT_TRUE(h.main.events.empty());
  const Outcome unknown = h.plugin("event|emit_to", {{"target", "settings"}, {"event", "e"}});
  EXPECT_EQ(unknown.error, "window \"settings\" not found");
}

TEST(EventPlugin, PagesLearnWhichWindowSentAnEvent) {
  Harness h;
  const auto emit = [&](FakeWindow& from) {
    return h.invoke("plugin:event|emit", {{"event", "quick-capture-submit"}, {"payload", {{"text", "a"}}}}, &from);
  };
  ASSERT_TRUE(emit(h.quick).ok);
  ASSERT_TRUE(emit(h.main).ok);
  ASSERT_EQ(h.main.events.size(), 2u);
  EXPECT_EQ(h.main.events[0].second, (Json{{"text", "a"}}));
  EXPECT_EQ(h.main.event_sources, (std::vector<std::string>{"quick-capture", "main"}));
  EXPECT_EQ(h.quick.event_sources, (std::vector<std::string>{"quick-capture", "main"}));

  ASSERT_TRUE(h.invoke("plugin:event|emit_to", {{"target", "main"}, {"event", "e"}}, &h.quick).ok);
  EXPECT_EQ(h.main.event_sources.back(), "quick-capture");

  // The shell's own events name no window.
  h.app.emit("dock-files-dropped", Json::array({"/tmp/a.pdf"}));
  EXPECT_EQ(h.main.event_sources.back(), "");
}

TEST(GlobalShortcutPlugin, PressesReachTheWindowThatRegisteredAndRefusalsAreNamed) {
  Harness h;
  ASSERT_TRUE(h.invoke("plugin:global-shortcut|register", {{"shortcuts", {"Alt+K"}}}, &h.quick).ok);
  ASSERT_EQ(h.app.shortcuts.count("Alt+K"), 1u);
  h.app.shortcuts["Alt+K"](h.app, ShortcutState::pressed);
  ASSERT_EQ(h.quick.events.size(), 1u);
  EXPECT_EQ(h.quick.events[0].first, kGlobalShortcutEvent);
  EXPECT_EQ(h.quick.events[0].second, (Json{{"shortcut", "Alt+K"}, {"state", "Pressed"}}));
  EXPECT_TRUE(h.main.events.empty());

  EXPECT_TRUE(h.plugin("global-shortcut|unregister", {{"shortcut", "Alt+K"}}).ok);
  EXPECT_TRUE(h.app.shortcuts.empty());
  EXPECT_FALSE(h.plugin("global-shortcut|register").ok) << "no shortcut named";
  h.app.shortcut_refusal = "the keys <Alt>k are taken by another application";
  EXPECT_EQ(h.plugin("global-shortcut|register", {{"shortcut", "Alt+K"}}).error,
            "Failed to register shortcut Alt+K: the keys <Alt>k are taken by another application");
}

TEST(DeepLinkPlugin, KeepsTheOpenedLinksOfItsSchemeAndAnnouncesThem) {
  Harness h;
  EXPECT_EQ(h.plugin("deep-link|get_current").value, Json(nullptr));
  RunEvent opened{RunEventKind::opened_urls};
  opened.urls = {"https://example.com", "HALVI://auth/callback?code=c&state=s"};
  opened.files = {"/tmp/a.pdf"};
  for (auto& plugin : h.owned) plugin->run_event(h.app, opened);
  const Json links{"HALVI://auth/callback?code=c&state=s"};
  EXPECT_EQ(h.plugin("deep-link|get_current").value, links);
  ASSERT_EQ(h.main.events.size(), 1u);
  EXPECT_EQ(h.main.events[0], (std::pair<std::string, Json>{kDeepLinkEvent, links}));
}

TEST(PathPlugin, AnswersLikeThePathsTheyName) {
  Harness h;
  struct Case {
    const char* command;
    Json args;
    Json expected;  // null: an error
  };
  const Case cases[] = {
      {"basename", {{"path", "/a/b.tar.gz"}}, "b.tar.gz"},
      {"basename", {{"path", "/a/b.tar.gz"}, {"ext", ".gz"}}, "b.tar"},
      {"basename", {{"path", "/a/dir/"}}, "dir"},
      {"dirname", {{"path", "/a/b.txt"}}, "/a"},
      {"dirname", {{"path", "b.txt"}}, nullptr},
      {"extname", {{"path", "/a/b.tar.gz"}}, "gz"},
      {"extname", {{"path", "/a/.env"}}, nullptr},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"join", {{"paths", {"/a", "b/../c", "d"}}}, "/a/c/d"},
      {"normalize", {{"path", "/a/./b//../c"}}, "/a/c"},
      {"resolve_directory",
       {{"directory", "temp"}, {"path", "x"}},
       (temporary_folder() / "x").lexically_normal().string()},
      {"resolve_directory", {{"directory", "nowhere"}}, nullptr},
  };
  for (const auto& c : cases) {
    const Outcome outcome = h.plugin(std::string("path|") + c.command, c.args);
    if (c.expected.is_null()) {
      EXPECT_FALSE(outcome.ok) << c.command << " " << c.args.dump();
    } else {
      EXPECT_EQ(outcome.value, c.expected) << c.command << " " << c.args.dump();
    }
  }
  const Outcome app_data = h.plugin("path|resolve_directory", {{"directory", "appData"}});
  ASSERT_TRUE(app_data.ok) << app_data.error;
  EXPECT_TRUE(app_data.value.get<std::string>().ends_with(config::kIdentifier)) << app_data.value;
}

}  // namespace
}  // namespace halvi::framework
