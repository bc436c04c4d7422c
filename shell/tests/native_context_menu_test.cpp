#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dispatch.h"
#include "features/workspace.h"
#include "framework/main_thread.h"
#include "framework_fakes.h"

namespace halvi::features {
namespace {

using framework::Json;
using framework::Outcome;
using namespace std::chrono_literals;

struct NativeContextMenu : ::testing::Test {
  void SetUp() override {
    framework::mark_main_thread();
    app.windows_ = {&main, &quick_capture};
  }

  // Calls the command from `from` and waits for its answer, without running the main loop.
  Outcome call(Json args, framework::Window& from) {
    testing::CapturedReply captured;
    framework::Invoke invoke{"show_native_context_menu", std::move(args), from, app, captured.reply()};
    EXPECT_TRUE(app::dispatch_command(invoke));
    for (int i = 0; i < 500 && captured.outcomes->empty(); ++i) std::this_thread::sleep_for(10ms);
    return captured.outcomes->empty() ? Outcome::failure("no answer") : captured.outcomes->front();
  }

  // Runs what the command queued for the main thread.
  static void run_main_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  testing::FakeWindow main{"main"};
  testing::FakeWindow quick_capture{"quick-capture"};
  testing::FakeApp app;
};

TEST_F(NativeContextMenu, AnswersBeforeTheMenuShowsThenPopsItUpOverTheCallingWindow) {
  const Json items = Json::array({
      {{"id", "rename"}, {"label", "Rename"}, {"separator_before", true}, {"colour", "red"}},
      {{"id", "new-project"}, {"label", "New Project"}},
      {{"id", "delete"}, {"label", "Delete"}, {"destructive", true}, {"separator_before", true}},
  });
  const Outcome answer = call({{"items", items}, {"contextId", "category:7"}}, quick_capture);
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_TRUE(quick_capture.context_menus.empty()) << "the answer does not wait for the menu";

  run_main_loop();
  EXPECT_TRUE(main.context_menus.empty());
  ASSERT_EQ(quick_capture.context_menus.size(), 1u);
  const auto& shown = quick_capture.context_menus.front();
  ASSERT_EQ(shown.size(), 3u);
  const std::string prefix("category:7\0", 11);
  const struct {
    std::string id;
    const char* label;
    bool separator_before;
  } expected[] = {
      {prefix + "rename", "Rename", true},  // the first entry gets its separator too
      {prefix + "new-project", "New Project", false},
      {prefix + "delete", "Delete", true},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shown[i].id, expected[i].id) << i;
    EXPECT_EQ(shown[i].label, expected[i].label) << i;
    EXPECT_EQ(shown[i].separator_before, expected[i].separator_before) << i;
  }
}

TEST_F(NativeContextMenu, ArgumentsThatDoNotDecodeFailAndShowNothing) {
  const Json rename{{"id", "rename"}, {"label", "Rename"}};
  const struct {
    Json args;
    const char* error;
  } cases[] = {
      {{{"contextId", "project:1"}},
       "invalid args `items` for command `show_native_context_menu`: missing field `items`"},
      {{{"items", Json::array({rename})}},
       "invalid args `contextId` for command `show_native_context_menu`: missing field `contextId`"},
      {{{"items", Json::array({{{"id", "rename"}}})}, {"contextId", "project:1"}},
       "invalid args `items` for command `show_native_context_menu`: missing field `label`"},
      {{{"items", Json::array({"rename"})}, {"contextId", "project:1"}},
       "invalid args `items` for command `show_native_context_menu`: invalid type: string \"rename\", expected struct "
       "NativeMenuItem"},
      {{{"items", Json::array({{{"id", "a"}, {"label", "A"}, {"destructive", "yes"}}})}, {"contextId", "project:1"}},
       "invalid args `items` for command `show_native_context_menu`: invalid type: string \"yes\", expected a boolean"},
      {{{"items", rename}, {"contextId", "project:1"}},
       "invalid args `items` for command `show_native_context_menu`: invalid type: map, expected a sequence"},
      {{{"items", Json::array({rename})}, {"contextId", std::string("project:1\0x", 11)}},
       "invalid args `contextId` for command `show_native_context_menu`: a context id cannot hold a NUL character"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.args, main).error, c.error) << c.args.dump();
  run_main_loop();
  EXPECT_TRUE(main.context_menus.empty());
}

TEST_F(NativeContextMenu, TheChoiceComesBackAsTheEventOfItsRowOnly) {
  ASSERT_TRUE(
      call({{"items", Json::array({{{"id", "rename"}, {"label", "Rename"}}})}, {"contextId", "project:42"}}, main).ok);
  run_main_loop();
  ASSERT_EQ(main.context_menus.size(), 1u);
  forward_native_menu_action(app, {main.context_menus[0][0].id});
  forward_native_menu_action(app, {"a menu item of no row"});
  ASSERT_EQ(main.events.size(), 1u);
  EXPECT_EQ(main.events[0].second, (Json{{"contextId", "project:42"}, {"itemId", "rename"}}));
  EXPECT_EQ(quick_capture.events.size(), 1u) << "emitted to every window";
}

}  // namespace
}  // namespace halvi::features
