/*
 * Covers the life of the two child servers: clearing leftovers of an earlier run, choosing a port,
 * starting the data and model servers, and stopping or reaping them. The clean-up is tested first
 * against `FakeTools`, which records the commands and answers from a process table, then with real
 * processes. Those are symlinks to `sleep` named `node-server`, so the kernel reports the name the
 * clean-up looks for. Printed text is captured and compared whole, which also shows that nothing
 * else was reported.
 */
#include "services/child_servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixtures.h"
#include "framework/fd.h"
#include "services/loopback.h"

namespace halvi::services {
namespace {

using testing::capture_output;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// True for a zombie as well, so false proves that the process was reaped; signal 0 only checks the
// pid.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Neither gone nor a zombie waiting for whoever reaps it.
bool is_running(pid_t pid) {
  // The second field is the program name in parentheses, which may itself hold spaces or `)`, so
  // the state letter is looked up from the last `)`: in `21 (node-server) S 1` it stands two
  // characters further on. Text without a `)` counts as not running.
  const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

const fs::path kOurs = "/home/ada/.halvi";

// A node-server of this user started for our data folder, whose shell has ended.
ProcessFacts our_orphan(fs::path data_dir = kOurs) { return {"node-server", ::getuid(), 1, std::move(data_dir)}; }

// Records the commands the clean-up runs and answers them from a table of running processes.
struct FakeTools {
  std::vector<std::string> calls;
  std::vector<std::chrono::milliseconds> sleeps;
  std::map<pid_t, ProcessFacts> processes;
  std::string pgrep_output;

  // The functions capture `this`, so the fake must stay in place as long as the tools are used.
  ProcessTools tools() {
    ProcessTools t;
    t.run = [this](const std::string& program, const std::vector<std::string>& args) -> Result<CommandOutput> {
      std::string call = program;
      for (const auto& a : args) call += " " + a;
      calls.push_back(call);
      CommandOutput out;
      out.exit_status = 0;
      // Exit status 0 means alive. Only `kill -0` asks the table; a plain `kill` is recorded and
      // succeeds but leaves the process in the table.
      if (program == "kill" && args.size() == 2 && args[0] == "-0") {
        out.exit_status = processes.count(std::stoi(args[1])) > 0 ? 0 : 1;
      }
      if (program == "pgrep") out.standard_output = pgrep_output;
      return out;
    };
    t.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    t.describe = [this](pid_t pid) -> std::optional<ProcessFacts> {
      const auto found = processes.find(pid);
      if (found == processes.end()) return std::nullopt;
      return found->second;
    };
    return t;
  }
};

// The order of `calls` is the rule under test: `kill -0` runs only for a usable pid, the facts
// must then match before `kill` follows, and `pgrep` runs only if the pid file led to no kill.
TEST(OrphanCleanUp, ByPidFileThenByName) {
  struct Case {
    const char* name;
    std::optional<std::string> pid_file;
    std::map<pid_t, ProcessFacts> processes;
    std::string pgrep_output;
    std::vector<std::string> calls;
    std::string out;
    size_t sleeps;
  };
  const Case cases[] = {
      {"live pid file: no pgrep",
       " 4242\n",
       {{4242, our_orphan()}},
       "",
       {"kill -0 4242", "kill 4242"},
       "Killing orphaned node-server (PID 4242)\n",
       1},
      {"dead pid file falls back to the name",
       "4242",
       {{11, our_orphan()}, {12, our_orphan()}},
       "11\n12\n",
       {"kill -0 4242", "pgrep -x node-server", "kill 11", "kill 12"},
       "Killing orphaned node-server (PID 11)\nKilling orphaned node-server (PID 12)\n",
       1},
      {"white space only", " \n", {}, "", {"pgrep -x node-server"}, "", 0},
      {"no pid file, nothing by name", std::nullopt, {}, "", {"pgrep -x node-server"}, "", 0},
      // "-1" would make `kill` signal every process we may signal, "0" our own process group.
      {"a pid that is no plain number is never signalled", "-1", {}, "", {"pgrep -x node-server"}, "", 0},
      {"zero", "0", {}, "", {"pgrep -x node-server"}, "", 0},
      {"beyond any pid", "99999999999", {}, "", {"pgrep -x node-server"}, "", 0},
      {"a recycled pid of another program is left alone",
       "4242",
       {{4242, {"firefox", ::getuid(), 1, std::nullopt}}},
       "",
       {"kill -0 4242", "pgrep -x node-server"},
       "",
       0},
      {"a recycled pid of another instance's server is left alone",
       "4242",
       {{4242, our_orphan("/home/bob/.halvi")}},
       "",
       {"kill -0 4242", "pgrep -x node-server"},
       "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path pid_file = dir / ".server.pid";
    if (c.pid_file) write_file(pid_file, *c.pid_file);
    FakeTools fake;
    fake.processes = c.processes;
    fake.pgrep_output = c.pgrep_output;
    const auto printed = capture_output([&] { clean_up_orphaned_servers(pid_file, kOurs, fake.tools()); });
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(printed.out, c.out);
    // One pause per clean-up, not one per process: two kills, 11 and 12, still give a single 500
    // ms sleep, and no kill gives none.
    EXPECT_EQ(fake.sleeps.size(), c.sleeps);
    for (auto d : fake.sleeps) EXPECT_EQ(d, 500ms);
    // Gone in every case, whether or not its pid was used, so a stale number is not met again at
    // the next start.
    EXPECT_FALSE(fs::exists(pid_file));
  }
}

// The name finds every node-server on the machine; only one of ours whose shell has ended is stopped.
TEST(OrphanCleanUp, ByNameStopsOnlyOurDataFoldersOrphans) {
  const uid_t me = ::getuid();
  struct Case {
    const char* name;
    ProcessFacts server;
    bool stopped;
  };
  // Each later server differs from the first in one fact. The folder is compared as a path, so
  // `/home/ada/./.halvi/` still matches, and a folder that cannot be read counts as not ours.
  const Case cases[] = {
      {"ours, left to init", our_orphan(), true},
      {"ours, written another way", our_orphan("/home/ada/./.halvi/"), true},
      {"ours, handed to a subreaper", {"node-server", me, 500, kOurs}, true},
      {"ours, its shell still runs", {"node-server", me, 600, kOurs}, false},
      {"another HOME's", our_orphan("/home/bob/.halvi"), false},
      {"another user's", {"node-server", me + 1, 1, kOurs}, false},
      {"an environment we cannot read", {"node-server", me, 1, std::nullopt}, false},
      {"renamed since pgrep ran", {"node", me, 1, kOurs}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools fake;
    // The parent decides whether a server was abandoned: 500 is `systemd`, which takes over
    // orphans, while 600 is a running `halvi` shell whose server must be left alone.
    fake.processes = {{21, c.server}, {500, {"systemd", me, 1, std::nullopt}}, {600, {"halvi", me, 1, std::nullopt}}};
    fake.pgrep_output = "21\n22\n";  // 22 ended since
    const auto printed =
        capture_output([&] { clean_up_orphaned_servers("/nonexistent/.server.pid", kOurs, fake.tools()); });
    const std::vector<std::string> pgrep_only{"pgrep -x node-server"};
    const std::vector<std::string> stopped{"pgrep -x node-server", "kill 21"};
    EXPECT_EQ(fake.calls, c.stopped ? stopped : pgrep_only);
    EXPECT_EQ(printed.out, c.stopped ? "Killing orphaned node-server (PID 21)\n" : "");
    EXPECT_EQ(fake.sleeps.size(), c.stopped ? 1u : 0u);
  }
}

// A process the kernel names node-server (the name comes from the path it was started by), with the
// data folder in its environment. When `orphaned`, its starter has ended, as a crashed shell would.
pid_t start_fake_server(const fs::path& dir, const fs::path& data_dir, bool orphaned,
                        std::optional<ChildProcess>& held) {
  const fs::path runtime = dir / "node-server";
  // Made once per folder, because two servers may be started from the same one.
  if (!fs::exists(runtime)) fs::create_symlink("/bin/sleep", runtime);
  if (!orphaned) {
    auto child = ChildProcess::spawn({runtime, {"30"}, {{"HALVI_DATA_DIR", data_dir.native()}}, std::nullopt});
    EXPECT_TRUE(child.ok());
    const pid_t pid = child.value().pid();
    held = std::move(child).value();
    return pid;
  }
  // The shell puts the server in the background, prints its pid and ends, which leaves the server
  // orphaned. Redirecting its output keeps it from holding the pipe that `run_command` reads,
  // which would otherwise stay open for the 30 seconds. The paths are passed as `$1` and `$2`, so
  // they need no escaping; the extra `sh` fills `$0`.
  const auto started = run_command("sh", {"-c", "HALVI_DATA_DIR=\"$1\" \"$2\" 30 >/dev/null 2>&1 & echo $!", "sh",
                                          data_dir.native(), runtime.native()});
  EXPECT_TRUE(started.ok());
  const pid_t pid = std::stoi(started.value().standard_output);
  // Its name changes when it has started the runtime.
  for (int i = 0; i < 500 && read_file(fs::path("/proc") / std::to_string(pid) / "comm") != "node-server\n"; ++i) {
    // Until then the name is still the shell's and the clean-up would not match it. At most 500
    // rounds of 10 ms, about 5 seconds.
    std::this_thread::sleep_for(10ms);
  }
  return pid;
}

TEST(OrphanCleanUp, RealProcessesOfAnotherDataFolderSurvive) {
  TempDir dir;
  TempDir other_home;
  const fs::path data_dir = dir / ".halvi";
  fs::create_directories(data_dir);
  std::optional<ChildProcess> held;
  const pid_t stale = start_fake_server(dir.path(), data_dir, true, held);
  const pid_t others_orphan = start_fake_server(other_home.path(), other_home / ".halvi", true, held);
  // Only this call fills `held`; the orphans have no handle and must be ended by pid.
  const pid_t others_running = start_fake_server(other_home.path(), other_home / ".halvi", false, held);

  // Every node-server on this machine is listed, other tests' too; only ours may be stopped.
  const auto printed =
      capture_output([&] { clean_up_orphaned_servers(data_dir / ".server.pid", data_dir, system_process_tools()); });
  EXPECT_EQ(printed.out, "Killing orphaned node-server (PID " + std::to_string(stale) + ")\n");
  EXPECT_EQ(printed.err, "");
  // The orphan is no child of this test and cannot be waited for, so its state is polled. A zombie
  // counts as ended, since another process has to reap it.
  for (int i = 0; i < 500 && is_running(stale); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(is_running(stale));
  EXPECT_TRUE(process_exists(others_orphan));
  EXPECT_TRUE(process_exists(others_running));
  ::kill(others_orphan, SIGKILL);
}

TEST(OrphanCleanUp, StopsARealLeftoverNamedInThePidFileQuietly) {
  TempDir dir;
  std::optional<ChildProcess> leftover;
  const pid_t pid = start_fake_server(dir.path(), dir.path(), false, leftover);
  write_server_pid(dir / ".server.pid", pid);
  EXPECT_EQ(read_file(dir / ".server.pid"), std::to_string(pid));

  const auto printed =
      capture_output([&] { clean_up_orphaned_servers(dir / ".server.pid", dir.path(), system_process_tools()); });
  EXPECT_EQ(printed.out, "Killing orphaned node-server (PID " + std::to_string(pid) + ")\n");
  // The ended child remains a zombie until this `wait`, and `kill -0` would still find it; the
  // second clean-up needs the pid to be really gone.
  const auto status = leftover->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(WIFSIGNALED(status.value()));
  EXPECT_FALSE(fs::exists(dir / ".server.pid"));

  // The next start finds the pid of a process that is gone, and says nothing about it.
  write_server_pid(dir / ".server.pid", pid);
  const auto again =
      capture_output([&] { clean_up_orphaned_servers(dir / ".server.pid", dir.path(), system_process_tools()); });
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");
}

TEST(FreePort, IsBindableOnLoopback) {
  const auto port = find_free_port();
  ASSERT_TRUE(port.ok()) << port.error();
  EXPECT_GT(port.value(), 0);
  // Binding works only if the search has closed its own socket again; `Fd` closes this one at the
  // end.
  const framework::Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in address = loopback_address(port.value());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

TEST(ServerRecords, ReleasingTheDataServerKillsItAndDeletesThePidFile) {
  TempDir dir;
  auto child = ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt});
  ASSERT_TRUE(child.ok());
  const pid_t pid = child.value().pid();
  write_server_pid(dir / ".server.pid", pid);
  {
    // Takes over the child and the pid file's path; the end of the scope must kill, reap and
    // delete.
    ServerProcess server(std::move(child).value(), 4000, dir / ".server.pid");
    EXPECT_EQ(server.port, 4000);
  }
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(fs::exists(dir / ".server.pid"));

  LlmServerState llm;
  stop_llm_server(llm);  // nothing to stop
  llm.child = std::move(ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt})).value();
  llm.port = 4001;
  const pid_t llm_pid = llm.child->pid();
  stop_llm_server(llm);
  stop_llm_server(llm);
  EXPECT_FALSE(process_exists(llm_pid));
  EXPECT_FALSE(llm.child.has_value());
  EXPECT_EQ(llm.port, 4001) << "the port stays as it was";
}

// Whether `pid` is a zombie of ours: ended, not yet reaped.
bool is_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto state = text.rfind(") ");
  return state != std::string::npos && text.substr(state + 2, 1) == "Z";
}

TEST(ServerRecords, ChildrenThatEndOnTheirOwnAreReapedAndLoggedNotRestarted) {
  TempDir dir;
  struct Case {
    const char* script;
    const char* line;
  };
  // Both ways a process can end: `exit 3` gives a status, and `$$` is the shell's own pid, so
  // `kill -9 $$` gives a signal. The initial sleep lets the server record be set up while the
  // child still runs.
  for (const Case& c : {Case{"exit 3", "exited with status 3"}, Case{"kill -9 $$", "was killed by signal 9"}}) {
    auto child = ChildProcess::spawn({"/bin/sh", {"-c", std::string("sleep 0.2; ") + c.script}, {}, std::nullopt});
    ASSERT_TRUE(child.ok());
    const pid_t pid = child.value().pid();
    const auto printed = capture_output([&] {
      ServerProcess server(std::move(child).value(), 4000, dir / ".server.pid");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
        {
          // The record reaps the child by itself, so the handle is read under its mutex, which is
          // released again before the pause.
          std::lock_guard lock(server.child_mutex);
          if (server.child->reaped()) break;
        }
        // Inside a lambda a failed `ASSERT` returns from the lambda only, so the comparison below
        // still runs.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never reaped";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_FALSE(is_zombie(pid));
      EXPECT_EQ(server.port, 4000) << "the port stays";
    });
    EXPECT_EQ(printed.err,
              "Warning: The data server (PID " + std::to_string(pid) + ") " + c.line + "; it is not restarted\n");
  }

  // Stopped by us, the model server is not reported as ended.
  auto model = ChildProcess::spawn({"/bin/sleep", {"30"}, {}, std::nullopt});
  ASSERT_TRUE(model.ok());
  const auto printed = capture_output([&] {
    LlmServerState llm(std::move(model).value(), 4001);
    stop_llm_server(llm);
  });
  EXPECT_EQ(printed.err, "");
}

TEST(DataServer, StartsWithItsCommandLineEnvironmentAndFolder) {
  TempDir dir;
  const fs::path sidecar = dir / "resources" / "sidecar";
  // This script plays the runtime: it writes its first argument, its working folder and the
  // variables it was given to `seen` in the data folder, and ends.
  write_file(sidecar / "node-server",
             "#!/bin/sh\n{ echo \"$1\"; pwd; echo \"$PORT $HOSTNAME $HALVI_DATA_DIR $HALVI_LIBRARY_DIR "
             "$HALVI_ALLOWED_ORIGINS\"; } > \"$HALVI_DATA_DIR/seen\"\n");
  fs::permissions(sidecar / "node-server", fs::perms::owner_all);
  fs::create_directories(dir / "data");
  DataServerLaunch launch{sidecar / "node-server", sidecar / "server.mjs", 4123, dir / "data", dir / "lib",
                          "halvi-app://localhost"};
  Result<ChildProcess> child = failure("");
  const auto printed = capture_output([&] { child = start_data_server(launch); });
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(printed.out, "Starting server: \"" + (sidecar / "node-server").native() + "\" \"" +
                             (sidecar / "server.mjs").native() + "\" on port 4123 (data: \"" + (dir / "data").native() +
                             "\", library: \"" + (dir / "lib").native() + "\")\n");
  ASSERT_TRUE(child.value().wait().ok());
  // The second line shows that the server runs in `sidecar`, the folder of its runtime and script.
  EXPECT_EQ(read_file(dir / "data" / "seen"), (sidecar / "server.mjs").native() + "\n" + sidecar.native() +
                                                  "\n4123 127.0.0.1 " + (dir / "data").native() + " " +
                                                  (dir / "lib").native() + " halvi-app://localhost\n");

  // Relative folders (no HOME) reach the child as absolute ones: it runs in another folder.
  {
    testing::ScopedWorkingDir cwd(dir.path());
    launch.data_dir = "data";
    launch.library_dir = "lib";
    // Without this the file of the first run could satisfy the check below.
    fs::remove(dir / "data" / "seen");
    child = failure("");
    (void)capture_output([&] { child = start_data_server(launch); });
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child.value().wait().ok());
  }
  // The spaces around both paths make whole fields match, so a relative `data` or a longer path
  // would not pass.
  EXPECT_NE(read_file(dir / "data" / "seen").find(" " + (dir / "data").native() + " " + (dir / "lib").native() + " "),
            std::string::npos);

  launch.runtime = dir / "missing" / "node-server";
  const auto missing = start_data_server(launch);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "failed to spawn node-server sidecar: No such file or directory");
}

// Calls `start_model_server` with folders below a temporary root. `start` captures what was
// printed into `printed`, replacing the text of the previous call, and tests swap `resolve` to
// control the resource folder.
class ModelServer : public ::testing::Test {
 protected:
  TempDir root;
  fs::path data = root / "data";
  fs::path resources = root / "resources";
  std::function<std::optional<fs::path>()> resolve = [this] { return std::optional<fs::path>(resources); };
  std::string origins = "halvi-app://localhost";

  Result<ModelServerStart> start(testing::Printed& printed) {
    Result<ModelServerStart> result = failure("");
    printed = capture_output([&] { result = start_model_server(data, resolve, origins); });
    return result;
  }
};

// Walks the checks in their order: model file, resource folder, executable. A missing model or
// executable is a normal outcome with neither child nor port, while an unresolved resource folder
// is an error.
TEST_F(ModelServer, SkippedWithoutTheModelOrTheExecutable) {
  testing::Printed printed;
  int resolved = 0;
  resolve = [&]() -> std::optional<fs::path> {
    ++resolved;
    return std::nullopt;
  };
  auto result = start(printed);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().child || result.value().port);
  EXPECT_EQ(printed.out, "LLM model not found at \"" + model_file_path(data).native() + "\", skipping llama-server\n");
  EXPECT_EQ(resolved, 0) << "no resource folder is needed without a model";

  write_file(model_file_path(data), "");  // any size will do
  result = start(printed);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "failed to resolve resource dir");

  resolve = [this] { return std::optional<fs::path>(resources); };
  result = start(printed);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().child || result.value().port);
  EXPECT_EQ(printed.out, "llama-server binary not found at \"" + (resources / "sidecar" / "llama-server").native() +
                             "\", skipping\n");
}

TEST_F(ModelServer, RunsTheStandInWithTheModelServersCommandLine) {
  write_file(model_file_path(data), "gguf");
  fs::create_directories(resources / "sidecar");
  fs::copy_file(testing::repository_root() / "tests" / "standins" / "llama-server",
                resources / "sidecar" / "llama-server");
  testing::Printed printed;
  auto result = start(printed);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result.value().child && result.value().port);
  const auto port = *result.value().port;
  const auto exe = (resources / "sidecar" / "llama-server").native();
  EXPECT_EQ(printed.out, "Starting llama-server: \"" + exe + "\" on port " + std::to_string(port) + " (model: \"" +
                             model_file_path(data).native() + "\")\nllama-server started (PID " +
                             std::to_string(result.value().child->pid()) + ")\n");

  // The stand-in exits at once on a wrong command line; serving /health means it accepted ours.
  std::string reply;
  for (int i = 0; i < 100 && reply.find("\"status\":\"ok\"") == std::string::npos; ++i) {
    ASSERT_EQ(result.value().child->try_wait(), std::nullopt) << "the stand-in refused its arguments";
    reply = testing::http_body(testing::http_get(port, "/health"));
    std::this_thread::sleep_for(50ms);
  }
  const auto health = nlohmann::json::parse(reply);
  EXPECT_EQ(health["args"], nlohmann::json({"-m", model_file_path(data).native(), "--port", std::to_string(port),
                                            "--host", "127.0.0.1", "--ctx-size", "4096"}));
  EXPECT_EQ(health["cwd"], (resources / "sidecar").native());
  EXPECT_EQ(health["allowedOrigins"], origins);
}

TEST_F(ModelServer, ASpawnFailureIsReportedAndStartsNothing) {
  write_file(model_file_path(data), "gguf");
  // The file exists but lacks the execute permission, so it passes the check for a missing
  // executable and fails in the spawn.
  write_file(resources / "sidecar" / "llama-server", "not executable");
  testing::Printed printed;
  auto result = start(printed);
  // Unlike the data server, a model server that cannot be spawned is no error for the caller: the
  // message goes to stderr and the result is empty.
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value().child || result.value().port);
  EXPECT_EQ(printed.err, "Failed to spawn llama-server: Permission denied\n");
}

}  // namespace
}  // namespace halvi::services
