/*
 * Feeds run and window events to the app's handlers with fake windows and checks what reaches the
 * pages, what is shown or hidden and what is stopped. Opened items go to the listed windows as
 * events, files before links, and bring up main; exit events run a stop routine that finds its two
 * child records through the app's state. The stop test uses real processes, so it can check by
 * their pids that they are gone.
 */
#include "app/run_events.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "fixtures.h"
#include "framework_fakes.h"
#include "services/child_servers.h"

namespace halvi::app {
namespace {

using framework::Json;
using framework::RunEvent;
using framework::RunEventKind;
namespace fs = std::filesystem;

TEST(RunEvents, OneOpenRequestShowsMainAndEmitsFilesBeforeLinks) {
  testing::FakeWindow main("main");
  testing::FakeWindow quick("quick-capture");
  // Hidden first, since only then does being visible later prove that the event showed it.
  main.hide();
  testing::FakeApp app;
  app.windows_ = {&main, &quick};

  RunEvent open{RunEventKind::opened_urls};
  open.files = {"/tmp/one.pdf", "/tmp/two b.pdf"};
  open.urls = {"halvi://auth/callback?code=x&state=y"};
  handle_run_event(app, open);

  EXPECT_TRUE(main.is_visible());
  const std::vector<std::pair<std::string, Json>> expected{
      {"dock-files-dropped", Json{"/tmp/one.pdf", "/tmp/two b.pdf"}},
      {"native-opened-urls", Json{"halvi://auth/callback?code=x&state=y"}},
  };
  EXPECT_EQ(main.events, expected);
  EXPECT_EQ(quick.events, expected) << "every window's page gets the events";

  // Nothing left to open (a remote file was dropped by the platform): nothing emitted or shown.
  main.hide();
  main.events.clear();
  handle_run_event(app, RunEvent{RunEventKind::opened_urls});
  EXPECT_TRUE(main.events.empty());
  EXPECT_FALSE(main.is_visible());

  handle_run_event(app, RunEvent{RunEventKind::reopen});
  EXPECT_TRUE(main.is_visible());
}

TEST(WindowEvents, ACloseRequestOnlyHides) {
  testing::FakeWindow window("quick-capture");
  framework::WindowEvent close{framework::WindowEventKind::close_requested};
  hide_window_on_close(window, close);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_FALSE(window.is_visible());

  window.show();
  framework::WindowEvent moved{framework::WindowEventKind::moved};
  hide_window_on_close(window, moved);
  EXPECT_FALSE(moved.close_prevented);
  EXPECT_TRUE(window.is_visible());
}

// Signal 0 delivers nothing and only tests the pid. ESRCH alone means gone; EPERM means it exists
// but may not be signalled. A child that ended but was not waited for still counts as existing, so
// a false result also shows that it was reaped.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

services::ChildProcess sleeper() {
  auto child = services::ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt});
  EXPECT_TRUE(child.ok());
  return std::move(child).value();
}

// An exit request followed by the final exit, as a restart through the process plugin runs them.
TEST(RunEvents, TheStopRoutineStopsBothChildrenOnceAndAgainChangesNothing) {
  testing::TempDir home;
  testing::ScopedEnvironment env;
  // Set before server_pid_path() is asked, so that a path under HOME falls in the temporary
  // folder.
  env.set("HOME", home.path().string());
  const fs::path pid_file = services::server_pid_path();
  fs::create_directories(pid_file.parent_path());

  testing::FakeApp app;
  auto server = std::make_shared<services::ServerProcess>(sleeper(), 4100, pid_file);
  // Copied now, because stopping empties child and the pid could no longer be read from it.
  const pid_t server_pid = server->child->pid();
  services::write_server_pid(pid_file, server_pid);
  auto llm = std::make_shared<services::LlmServerState>();
  llm->child = sleeper();
  llm->port = 4101;
  const pid_t llm_pid = llm->child->pid();
  // The test keeps its own shared pointers, so it can look into the same records after the routine
  // has run.
  app.state_.manage(server);
  app.state_.manage(llm);

  handle_run_event(app, RunEvent{RunEventKind::exit_requested});
  EXPECT_FALSE(process_exists(server_pid));
  EXPECT_FALSE(process_exists(llm_pid));
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_FALSE(server->child.has_value());
  EXPECT_FALSE(llm->child.has_value());

  // A file written meanwhile by someone else is deleted again; nothing else happens.
  services::write_server_pid(pid_file, 1);
  handle_run_event(app, RunEvent{RunEventKind::exit});
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_EQ(server->port, 4100);

  // No records at all (setup never ran): the routine still completes.
  testing::FakeApp empty;
  handle_run_event(empty, RunEvent{RunEventKind::exit});
}

}  // namespace
}  // namespace halvi::app
