/*
 * Covers the way a page's message takes through the bridge: parsing, the key and page checks, the
 * split between plugin commands and the app's own, and the single reply. The first tests call the
 * helper functions directly; the `CommandRouting` ones send whole messages through a
 * `CommandRouter` with fake windows and look at both the reply and which handlers ran, since a
 * refusal must also leave the handlers untouched.
 */
#include "framework/bridge.h"

#include <gtest/gtest.h>

#include "framework/plugins.h"
#include "framework_fakes.h"

namespace halvi::framework {
namespace {

using testing::CapturedReply;
using testing::FakeApp;
using testing::FakeWindow;

TEST(BridgeMessage, ParsesOnlyCommandCalls) {
  struct Case {
    const char* text;
    bool parses;
    const char* key;
  };
  const Case cases[] = {
      {R"({"key":"k","command":"get_api_port","args":{"a":1}})", true, "k"},
      {R"({"command":"get_api_port"})", true, ""},  // no key: refused later, by the key check
      {R"({"key":"k","command":"x","args":null})", true, "k"},
      {R"({"key":"k","command":"x","args":[1]})", false, ""},
      {R"({"key":"k","args":{}})", false, ""},
      {R"({"key":"k","command":5})", false, ""},
      {R"("plugin:process|restart")", false, ""},
      {"not json", false, ""},
  };
  for (const auto& c : cases) {
    const auto message = parse_bridge_message(c.text);
    EXPECT_EQ(message.has_value(), c.parses) << c.text;
    if (message) {
      EXPECT_EQ(message->key, c.key) << c.text;
      // Missing or null `args` arrive as an object, so commands can look up names in it without a
      // check; the array case is refused instead.
      EXPECT_TRUE(message->args.is_object()) << c.text;
    }
  }
}

TEST(BridgeMessage, KeyMustMatchWhole) {
  EXPECT_TRUE(invoke_key_matches("abc123", "abc123"));
  EXPECT_FALSE(invoke_key_matches("abc123", "abc124"));
  EXPECT_FALSE(invoke_key_matches("abc123", "abc12"));
  EXPECT_FALSE(invoke_key_matches("abc123", ""));
  EXPECT_FALSE(invoke_key_matches("", ""));  // a bridge without a key admits nobody
}

// Plugin and command must both be non-empty and the prefix is case-sensitive; whatever fails this
// is not a plugin command and parses to nothing.
TEST(BridgeMessage, PluginCommandNames) {
  const auto restart = parse_plugin_command("plugin:process|restart");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->grant(), "process|restart");
  EXPECT_EQ(parse_plugin_command("plugin:window-state|save_window_state")->plugin, "window-state");
  for (const char* own :
       {"get_api_port", "plugin:process", "plugin:|restart", "plugin:process|", "Plugin:process|restart"}) {
    EXPECT_FALSE(parse_plugin_command(own)) << own;
  }
}

// The match must end at a boundary: `localhostx` and `localhost.example.com` only begin like the
// asset origin, and port 51730 only begins like 5173. With an empty development URL the http cases
// are refused.
TEST(BridgeMessage, OwnPagesAreTheAssetOriginAndTheDevelopmentUrl) {
  struct Case {
    const char* uri;
    const char* dev_url;
    bool own;
  };
  const Case cases[] = {
      {"halvi-app://localhost/index.html", "", true},
      {"halvi-app://localhost/index.html?window=quick-capture", "", true},
      {"halvi-app://localhost", "", true},
      {"halvi-app://localhost.example.com/index.html", "", false},
      {"halvi-app://localhostx/", "", false},
      {"halvi-app://other/index.html", "", false},
      {"http://127.0.0.1:8080/", "", false},
      {"about:blank", "", false},
      {"http://localhost:5173/", "", false},
      {"http://localhost:5173/?window=quick-capture", "http://localhost:5173/", true},
      {"http://localhost:51730/", "http://localhost:5173/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page(c.uri, "halvi-app", c.dev_url), c.own) << c.uri;
}

TEST(BridgeMessage, PageOriginsNameTheDevelopmentServerOnlyWhenGiven) {
  EXPECT_EQ(page_origins("halvi-app", ""), "halvi-app://localhost");
  EXPECT_EQ(page_origins("halvi-app", "http://localhost:5173/"), "halvi-app://localhost,http://localhost:5173");
  EXPECT_EQ(page_origins("halvi-app", "http://127.0.0.1:5173/app/"), "halvi-app://localhost,http://127.0.0.1:5173");
}

TEST(BridgeMessage, ScriptKeepsTheKeyAndPagesGetEventsAsJson) {
  const std::string script = bridge_script("k\"ey");
  EXPECT_NE(script.find(R"("k\"ey")"), std::string::npos);  // quoted, so it cannot end the string early
  EXPECT_NE(script.find("__HALVI_SHELL__"), std::string::npos);
  // The `&&` guard makes the call do nothing on a page that has not defined the receiver.
  EXPECT_EQ(event_delivery_script("api-ready", Json(4100)),
            R"(window.__HALVI_SHELL_DELIVER__ && window.__HALVI_SHELL_DELIVER__("api-ready", 4100);)");
  EXPECT_EQ(
      event_delivery_script("quick-capture-submit", Json{{"url", "https://a.example/"}}, "quick-capture"),
      R"(window.__HALVI_SHELL_DELIVER__ && window.__HALVI_SHELL_DELIVER__("quick-capture-submit", {"url":"https://a.example/"}, "quick-capture");)");
  // A payload's keys reach the page in the order they were written, not sorted.
  EXPECT_NE(event_delivery_script("e", EventPayload{{"downloaded", 1}, {"total", 2}, {"percent", 50}})
                .find(R"({"downloaded":1,"total":2,"percent":50})"),
            std::string::npos);
}

TEST(Reply, FirstAnswerWinsAndADroppedReplyRejects) {
  CapturedReply captured;
  {
    // Both copies share one answer: `resolve(1)` takes it, and neither the later `reject` nor the
    // end of the scope adds a second outcome.
    Reply reply = captured.reply();
    Reply copy = reply;
    copy.resolve(1);
    reply.reject("late");
  }
  ASSERT_EQ(captured.outcomes->size(), 1u);
  EXPECT_TRUE(captured.outcomes->at(0).ok);

  // Destroyed unanswered, so the page's call still ends, as a failure.
  CapturedReply dropped;
  { Reply reply = dropped.reply(); }
  ASSERT_EQ(dropped.outcomes->size(), 1u);
  EXPECT_FALSE(dropped.outcomes->at(0).ok);
}

// A plugin that records which of its commands ran.
class RecordingPlugin final : public Plugin {
 public:
  std::string name() const override { return "recorder"; }
  bool command(Invoke& call) override {
    // False tells the router that the name is unknown; the not-found reply is then sent for the
    // plugin, which leaves `reply` alone here.
    if (call.command != "record") return false;
    ran.push_back(call.window.label());
    call.reply.resolve("recorded");
    return true;
  }
  std::vector<std::string> ran;
};

class CommandRouting : public ::testing::Test {
 protected:
  CommandRouting() {
    grants.window_labels = {"main", "quick-capture"};
    grants.commands = {"recorder|record", "recorder|missing"};
  }

  // Builds a new router for each message from the current `grants`, with one own command, and
  // returns the reply. Each message must be answered exactly once; the "no reply" failure keeps
  // `front()` off an empty list.
  Outcome route(const Json& message, Window& window, bool own_page = true) {
    CommandRouter router(key, grants, {&plugin}, [this](Invoke& call) {
      if (call.command != "get_app_version") return false;
      own_commands.push_back(call.window.label());
      call.reply.resolve("0.5.40");
      return true;
    });
    CapturedReply captured;
    router.route(message.dump(), own_page, window, app, captured.reply());
    EXPECT_EQ(captured.outcomes->size(), 1u);
    return captured.outcomes->empty() ? Outcome::failure("no reply") : captured.outcomes->front();
  }

  Json call(const std::string& command, const std::string& with_key) {
    return Json{{"key", with_key}, {"command", command}, {"args", Json::object()}};
  }

  std::string key = "0123456789abcdef";
  PermissionGrants grants;
  RecordingPlugin plugin;
  FakeApp app;
  // `main` is among the granted labels and `settings` is not.
  FakeWindow main{"main"};
  FakeWindow other{"settings"};
  std::vector<std::string> own_commands;
};

// A message without a key gives the same error as one with a wrong key, and own commands need the
// key as much as plugin ones do.
TEST_F(CommandRouting, RefusesWithoutTheKeyOrFromAForeignPage) {
  const Json no_key{{"command", "plugin:recorder|record"}};
  EXPECT_EQ(route(no_key, main).error, kRefusedKey);
  EXPECT_EQ(route(call("plugin:recorder|record", "wrong"), main).error, kRefusedKey);
  EXPECT_EQ(route(call("get_app_version", "wrong"), main).error, kRefusedKey);
  EXPECT_EQ(route(call("plugin:recorder|record", key), main, /*own_page=*/false).error, kRefusedPage);
  // The refusals came before any handler ran.
  EXPECT_TRUE(plugin.ran.empty());
  EXPECT_TRUE(own_commands.empty());
}

TEST_F(CommandRouting, PluginCommandsNeedAGrantForTheWindow) {
  const Outcome granted = route(call("plugin:recorder|record", key), main);
  EXPECT_TRUE(granted.ok);
  EXPECT_EQ(granted.value, "recorded");

  const Outcome refused = route(call("plugin:recorder|record", key), other);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "plugin:recorder|record not allowed on window \"settings\"");
  EXPECT_FALSE(route(call("plugin:recorder|erase", key), main).ok);  // not granted at all
  // Only the first of the three calls reached the plugin.
  EXPECT_EQ(plugin.ran, std::vector<std::string>{"main"});
}

// Own commands run from `settings` too, a label outside the grants. Their names are
// case-sensitive.
TEST_F(CommandRouting, OwnCommandsNeedNoGrantAndUnknownNamesAreNotFound) {
  EXPECT_EQ(route(call("get_app_version", key), other).value, "0.5.40");
  EXPECT_EQ(own_commands, std::vector<std::string>{"settings"});

  EXPECT_EQ(route(call("Get_App_Version", key), main).error, "Command Get_App_Version not found");
  // Granted, but the plugin has no such command.
  EXPECT_EQ(route(call("plugin:recorder|missing", key), main).error, "Command plugin:recorder|missing not found");
}

TEST_F(CommandRouting, EmitFromAPageReachesEveryWindow) {
  // `core` owns the plugins and `plugins` only points at them, so `core` must outlive the router.
  std::vector<std::unique_ptr<Plugin>> core = core_plugins();
  std::vector<Plugin*> plugins;
  for (auto& p : core) plugins.push_back(p.get());
  grants.commands.insert("event|emit");
  app.windows_ = {&main, &other};
  // No handler for own commands is needed, because a plugin answers `event|emit`.
  CommandRouter router(key, grants, plugins, nullptr);
  CapturedReply captured;
  router.route(Json{{"key", key},
                    {"command", "plugin:event|emit"},
                    {"args", {{"event", "quick-capture-submit"}, {"payload", {{"url", "https://a.example"}}}}}}
                   .dump(),
               true, main, app, captured.reply());
  ASSERT_EQ(captured.outcomes->size(), 1u);
  EXPECT_TRUE(captured.outcomes->front().ok);
  ASSERT_EQ(other.events.size(), 1u);
  EXPECT_EQ(other.events[0].first, "quick-capture-submit");
  EXPECT_EQ(other.events[0].second["url"], "https://a.example");
  // The sending window gets the event as well.
  EXPECT_EQ(main.events.size(), 1u);
}

}  // namespace
}  // namespace halvi::framework
