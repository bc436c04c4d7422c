/*
 * Checks that the two port queries read the records registered in the app's state, and that
 * stopping the child servers can be repeated. Stopping ends the processes and empties each
 * record's child, yet leaves the server's record registered with its port, so a query after the
 * stop still answers. /bin/sleep stands in for both servers, so the ports are plain numbers in the
 * records with nothing started to listen on them.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "fixtures.h"
#include "framework_fakes.h"
#include "services/child_servers.h"
#include "services/setup.h"

namespace halvi::services {
namespace {

namespace fs = std::filesystem;

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

ChildProcess sleeper() { return std::move(ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt})).value(); }

TEST(SetupRecords, PortsAreReadFromTheRegisteredRecords) {
  testing::FakeApp app;
  // A record that was never registered is an error, unlike a registered one without a port, which
  // gives null below.
  EXPECT_EQ(get_api_port(app).error(), "the state of argument `state` of command `get_api_port` is not registered");
  EXPECT_FALSE(get_llm_port(app).ok());

  testing::TempDir dir;
  app.state().manage(std::make_shared<ServerProcess>(sleeper(), 4100, dir / ".server.pid"));
  app.state().manage(std::make_shared<LlmServerState>());
  EXPECT_EQ(get_api_port(app).value(), 4100);
  EXPECT_EQ(get_llm_port(app).value(), std::nullopt) << "no model server: null";
  // Changed in place through the shared record; the next query reads the new value.
  app.state().get<LlmServerState>()->port = 4101;
  EXPECT_EQ(get_llm_port(app).value(), 4101);
}

TEST(SetupRecords, StoppingTheChildrenTwiceChangesNothingMore) {
  testing::TempDir home;
  // In place before server_pid_path() runs, so a path built from HOME stays inside the temporary
  // folder.
  testing::ScopedEnv home_env("HOME", home.path().native());
  testing::FakeApp app;
  const fs::path pid_file = server_pid_path();
  auto server = std::make_shared<ServerProcess>(sleeper(), 4100, pid_file);
  write_server_pid(pid_file, server->child->pid());
  auto llm = std::make_shared<LlmServerState>();
  llm->child = sleeper();
  llm->port = 4101;
  const pid_t server_pid = server->child->pid();
  const pid_t llm_pid = llm->child->pid();
  app.state().manage(server);
  app.state().manage(llm);

  stop_child_servers(app);
  EXPECT_FALSE(process_exists(server_pid));
  EXPECT_FALSE(process_exists(llm_pid));
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_EQ(get_api_port(app).value(), 4100) << "the port outlives the child";

  testing::write_file(pid_file, "123");  // a file the second run must still delete
  stop_child_servers(app);
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_FALSE(server->child.has_value());
  EXPECT_FALSE(llm->child.has_value());
}

}  // namespace
}  // namespace halvi::services
