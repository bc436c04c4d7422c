/*
 * Runs commands by name through dispatch_command against a fake window and a fake application, and
 * checks the reply that comes back. The fixture's call builds the invocation and returns the
 * captured reply at once, so a synchronous command's answer can be read straight from it, while
 * await polls the same capture for commands that answer from a worker. Whatever state a command
 * reads has to be placed in the fake application before the call.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/command_args.h"
#include "fixtures.h"
#include "framework/main_thread.h"
#include "framework_fakes.h"
#include "services/child_servers.h"

namespace halvi::app {
namespace {

using framework::Json;
using framework::Outcome;
using namespace std::chrono_literals;

struct Dispatcher : ::testing::Test {
  void SetUp() override { framework::mark_main_thread(); }

  // Dispatches one call; `handled` says whether the name was ours.
  testing::CapturedReply call(const std::string& command, Json args, bool* handled = nullptr) {
    // The reply and the returned capture share one outcome list, so a worker may still answer
    // after this function has returned.
    testing::CapturedReply captured;
    framework::Invoke invoke{command, std::move(args), window, app, captured.reply()};
    const bool ours = dispatch_command(invoke);
    if (handled != nullptr) *handled = ours;
    return captured;
  }

  static Outcome await(const testing::CapturedReply& captured) {
    // Polls at most 500 times, 10 ms apart, so a command that never answers gives the failure "no
    // reply" after about 5 seconds instead of hanging the test.
    for (int i = 0; i < 500 && captured.outcomes->empty(); ++i) std::this_thread::sleep_for(10ms);
    return captured.outcomes->empty() ? Outcome::failure("no reply") : captured.outcomes->front();
  }

  testing::FakeWindow window{"main"};
  testing::FakeApp app;
};

TEST_F(Dispatcher, SynchronousCommandsAnswerBeforeReturning) {
  app.context_.version = "0.5.40";
  // The server state is built around a spawned process; sleep merely stays alive while the test
  // reads the port 4321 passed beside it.
  auto child = services::ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt});
  ASSERT_TRUE(child.ok());
  testing::TempDir folder;
  app.state_.manage(
      std::make_shared<services::ServerProcess>(std::move(child).value(), 4321, folder.path() / ".server.pid"));
  app.state_.manage(std::make_shared<services::LlmServerState>());

  const std::pair<const char*, Json> cases[] = {
      {"get_api_port", 4321},
      {"get_llm_port", nullptr},
      {"get_app_version", "0.5.40"},
  };
  for (const auto& [command, expected] : cases) {
    const auto reply = call(command, Json::object());
    // Checked without waiting: a command that answered later would leave the list empty here, and
    // the assertion stops the test before front() is called on an empty list.
    ASSERT_EQ(reply.outcomes->size(), 1u) << command;
    EXPECT_TRUE(reply.outcomes->front().ok) << command << ": " << reply.outcomes->front().error;
    EXPECT_EQ(reply.outcomes->front().value, expected) << command;
  }

  // The port is looked up at each call, so the command that answered null above now answers 4322.
  app.state_.get<services::LlmServerState>()->port = 4322;
  EXPECT_EQ(call("get_llm_port", Json::object()).outcomes->front().value, 4322);
}

TEST_F(Dispatcher, NamesAreExactAndCaseSensitive) {
  for (const char* name : {"GET_API_PORT", "get_api_port ", "Get_app_version", "", "webview_open"}) {
    // Starts as true, so the check below passes only when dispatch really reported the name as
    // unknown.
    bool handled = true;
    call(name, Json::object(), &handled);
    EXPECT_FALSE(handled) << name << ": the framework answers it as not found";
  }
}

TEST_F(Dispatcher, TaskArgumentsAreDecodedBeforeTheBodyRuns) {
  testing::TempDir home;
  testing::ScopedEnvironment env;
  env.set("HOME", home.path().string());
  const struct {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"trash_files", Json::object(), "invalid args `paths` for command `trash_files`: missing field `paths`"},
      {"trash_files",
       {{"paths", "a.pdf"}},
       "invalid args `paths` for command `trash_files`: invalid type: string \"a.pdf\", expected a sequence"},
      {"trash_files",
       {{"paths", {"a.pdf", 3}}},
       "invalid args `paths` for command `trash_files`: invalid type: integer `3`, expected a string"},
      {"change_vault",
       {{"new_path", "/x"}},
       "invalid args `newPath` for command `change_vault`: missing field `newPath`"},
      {"change_vault",
       {{"newPath", nullptr}},
       "invalid args `newPath` for command `change_vault`: invalid type: null, expected a string"},
      {"reveal_library_file",
       {{"path", "a.pdf"}},
       "invalid args `libraryPath` for command `reveal_library_file`: missing field `libraryPath`"},
      {"open_library_file",
       {{"libraryPath", 7}},
       "invalid args `libraryPath` for command `open_library_file`: invalid type: integer `7`, expected a string"},
      // Decoded, the body refuses the path before any desktop program is asked.
      {"open_library_file", {{"libraryPath", "/etc/hostname"}}, "Absolute paths not allowed for library paths"},
  };
  for (const auto& c : cases) {
    bool handled = false;
    // Decoding errors and errors from the body reach the test by the same route, so both kinds of
    // case can wait here for the reply.
    const Outcome outcome = await(call(c.command, c.args, &handled));
    EXPECT_TRUE(handled);
    EXPECT_FALSE(outcome.ok) << c.command;
    EXPECT_EQ(outcome.error, c.error);
  }

  // Decoded, the body runs on a worker: an empty list moves nothing; unknown keys are ignored.
  const Outcome moved = await(call("trash_files", {{"paths", Json::array()}, {"extra", true}}));
  EXPECT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(moved.value, 0);
}

}  // namespace
}  // namespace halvi::app
