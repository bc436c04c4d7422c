/*
 * Starts real short-lived programs and checks both sides of `ChildProcess`: what the child sees of
 * its folder, environment and descriptors, and what the handle guarantees about killing and
 * reaping. The reaping rule matters most, because a pid is free for reuse once its process is
 * reaped.
 */
#include "services/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "fixtures.h"

namespace halvi::services {
namespace {

using testing::read_file;
using testing::TempDir;

// Signal 0 sends nothing and only checks the pid. A zombie still counts as existing, so a false
// result proves the child was reaped.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(ChildProcess, StartsWithItsFolderEnvironmentAndStreams) {
  TempDir dir;
  // A descriptor of the parent without close-on-exec must still not reach the child.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  SpawnOptions options;
  options.program = "/bin/sh";
  // Writes one line per check into `out`, relative to the working folder: folder, variables,
  // whether stdin is at its end, and whether the parent's descriptor number is open.
  options.args = {"-c",
                  "{ pwd; echo \"$HALVI_X|$HOME\"; if read line; then echo read; else echo eof; fi; "
                  "[ -e /proc/self/fd/" +
                      std::to_string(leaked) + " ] && echo leaked || echo closed; } > out"};
  options.added_env = {{"HALVI_X", "added value"}, {"HOME", "/overridden"}};
  options.working_dir = dir.path();
  auto child = ChildProcess::spawn(options);
  ::close(leaked);
  ASSERT_TRUE(child.ok()) << child.error();
  const auto status = child.value().wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(WIFEXITED(status.value()) && WEXITSTATUS(status.value()) == 0);
  EXPECT_EQ(read_file(dir / "out"), dir.path().native() + "\nadded value|/overridden\neof\nclosed\n");
}

TEST(ChildProcess, KillReapsAndNeverSignalsAReapedChild) {
  auto spawned = ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt});
  ASSERT_TRUE(spawned.ok());
  ChildProcess child = std::move(spawned).value();
  EXPECT_EQ(child.try_wait(), std::nullopt);
  ASSERT_TRUE(child.kill().ok());
  const auto status = child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(WIFSIGNALED(status.value()) && WTERMSIG(status.value()) == SIGKILL);
  EXPECT_FALSE(child.kill().ok()) << "its pid may belong to another process by now";
  // A second `wait` succeeds although the child is already reaped.
  EXPECT_TRUE(child.wait().ok());

  std::optional<ChildProcess> slot = std::move(child);
  // Works on an already reaped child too and empties the slot.
  kill_and_reap(slot);
  EXPECT_FALSE(slot.has_value());
}

TEST(ChildProcess, DroppingAHandleKillsAndReapsItsChild) {
  pid_t pid = -1;
  {
    auto child = ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt});
    ASSERT_TRUE(child.ok());
    pid = child.value().pid();
    EXPECT_TRUE(process_exists(pid));
  }
  EXPECT_FALSE(process_exists(pid)) << "killed and reaped, so not even a zombie is left";
}

TEST(ChildProcess, FailuresAreValues) {
  const auto missing = ChildProcess::spawn({"/nonexistent/node-server", {}, {}, std::nullopt});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  // A non-zero exit status is part of the output, not an error; a command that cannot be started
  // is one.
  const auto output = run_command("sh", {"-c", "echo 12 34; exit 3"});
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(output.value().standard_output, "12 34\n");
  EXPECT_EQ(output.value().exit_status, 3);
  EXPECT_FALSE(run_command("no-such-command-halvi", {}).ok());
}

}  // namespace
}  // namespace halvi::services
