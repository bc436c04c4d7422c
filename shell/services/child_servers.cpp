/*
 * Starts the data server and the model server, stops them, and clears away a data server that an
 * earlier run left behind. The clean-up takes the pid recorded by write_server_pid, checks that
 * process through /proc, and signals it only if it proves to be an orphan of the same data folder.
 * It deletes the pid file, so it has to run before a new pid is written there. A started child
 * goes into a record whose mutex the stop routine and a watch thread share: whichever gets the
 * lock first reaps the child, and the other finds nothing left to do.
 */
#include "services/child_servers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

#include "framework/fd.h"
#include "framework/text.h"
#include "services/data_folder.h"
#include "services/loopback.h"
#include "services/path_text.h"

namespace halvi::services {
namespace fs = std::filesystem;

namespace {

// A pid text goes to `kill` as an argument, so only a plain positive process id is accepted:
// "-1" or "0" would signal every process or the whole process group.
bool is_plain_pid(std::string_view text) {
  // Ten digits are enough for the largest 32-bit pid, 2147483647, and keep std::stoll below from
  // overflowing. A ten-digit text such as 4294967295 passes here and is refused by the range
  // check.
  if (text.empty() || text.size() > 10) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const long long value = std::stoll(std::string(text));
  return value > 0 && value <= std::numeric_limits<pid_t>::max();
}

// The children run in the sidecar folder, so a relative data folder (no HOME) would name another
// folder there; they get absolute paths.
fs::path absolute_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::absolute(path, ec);
  return ec ? path : result;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

constexpr const char* kServerProcessName = "node-server";
constexpr const char* kShellProcessName = "halvi";

// A file that is missing or cannot be read gives an empty string, which read_process_facts takes
// as "not known".
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The first number after `key` on its line of /proc/PID/status ("Uid:" lists the real user first).
std::optional<long> status_field(const std::string& status, std::string_view key) {
  // The leading newline ties the key to the start of a line. For "Uid:\t1000\t1000" the text after
  // the key begins with a tab, which the number extraction skips, and the answer is 1000.
  const auto at = status.find("\n" + std::string(key));
  if (at == std::string::npos) return std::nullopt;
  std::istringstream line(status.substr(at + 1 + key.size()));
  long value = 0;
  if (!(line >> value)) return std::nullopt;
  return value;
}

std::optional<ProcessFacts> read_process_facts(pid_t pid) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::string name = read_whole(proc / "comm");
  const std::string status = read_whole(proc / "status");
  const auto user = status_field(status, "Uid:");
  const auto parent = status_field(status, "PPid:");
  // The process can end between these reads, so one missing piece makes the whole answer empty
  // rather than half filled.
  if (name.empty() || !user || !parent) return std::nullopt;
  if (name.back() == '\n') name.pop_back();
  ProcessFacts facts{name, static_cast<uid_t>(*user), static_cast<pid_t>(*parent), std::nullopt};
  // Readable only for the same user; entries are NUL-separated.
  const std::string environment = read_whole(proc / "environ");
  constexpr std::string_view kKey = "HALVI_DATA_DIR=";
  for (size_t begin = 0; begin < environment.size();) {
    // The last entry may lack its NUL; find then gives npos, and the minimum turns that into the
    // end of the text.
    const size_t end = std::min(environment.find('\0', begin), environment.size());
    const std::string_view entry(environment.data() + begin, end - begin);
    if (entry.substr(0, kKey.size()) == kKey) facts.data_dir = fs::path(entry.substr(kKey.size()));
    begin = end + 1;
  }
  return facts;
}

// Drops a trailing slash so that "/a/b/" and "/a/b" compare equal. The root has no file name
// either, but also no relative path, and is kept as it is.
fs::path normal_folder(const fs::path& path) {
  fs::path normal = absolute_or_same(path).lexically_normal();
  return normal.has_filename() || !normal.has_relative_path() ? normal : normal.parent_path();
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // The text comparison also works for folders that no longer exist; fs::equivalent adds those
  // reached by another route, such as a symbolic link, and answers false on an error.
  return normal_folder(a) == normal_folder(b) || fs::equivalent(a, b, ec);
}

// A data server is ours to stop only when it is a node-server of this user, started for our data
// folder, and its shell has ended: the kernel then hands it to init or a subreaper. A server of
// another HOME, another user, or a shell that still runs is another instance's and is left alone.
bool is_orphaned_server_of(const std::string& pid, const fs::path& data_dir, const ProcessTools& tools) {
  // `pid` must have passed is_plain_pid, otherwise the conversion could throw or the cast lose
  // digits.
  const auto server = tools.describe(static_cast<pid_t>(std::stoll(pid)));
  if (!server || server->name != kServerProcessName || server->user != ::getuid()) return false;
  // A server whose data folder cannot be read is not taken for ours.
  if (!server->data_dir || !same_folder(*server->data_dir, data_dir)) return false;
  // Parent 1 is init, so the shell is gone without a look-up. A parent that cannot be described
  // counts as ended too; one that can, say a subreaper, must not bear the shell's name.
  const auto parent = server->parent > 1 ? tools.describe(server->parent) : std::nullopt;
  return !parent || parent->name != kShellProcessName;
}

}  // namespace

fs::path server_pid_path() { return halvi_home_dir() / ".server.pid"; }

fs::path model_file_path(const fs::path& data_dir) { return data_dir / "models" / kModelFileName; }

ProcessTools system_process_tools() {
  ProcessTools tools;
  tools.run = [](const std::string& program, const std::vector<std::string>& args) {
    return run_command(program, args);
  };
  tools.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  tools.describe = [](pid_t pid) { return read_process_facts(pid); };
  return tools;
}

// Tries the recorded pid first and returns once that server is stopped. With no pid file, or one
// that names no orphan of ours, it goes on to search by process name.
void clean_up_orphaned_servers(const fs::path& pid_file, const fs::path& data_dir, const ProcessTools& tools) {
  std::error_code ec;
  if (fs::exists(pid_file, ec)) {
    std::ifstream in(pid_file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string pid(trim(content.str()));
    bool alive = false;
    if (in && is_plain_pid(pid)) {
      // Signal 0 delivers nothing; exit status 0 only tells that the process exists and that we
      // may signal it.
      const auto probe = tools.run("kill", {"-0", pid});
      // After a crash and a reboot the recorded pid may belong to an unrelated process by now.
      alive = probe.ok() && probe.value().exit_status == 0 && is_orphaned_server_of(pid, data_dir, tools);
    }
    // Deleted whatever the outcome, so that a stale pid is not looked at again on the next start.
    remove_quietly(pid_file);
    if (alive) {
      std::cout << "Killing orphaned node-server (PID " << pid << ")" << std::endl;
      (void)tools.run("kill", {pid});
      // `kill` only asks the server to end; the pause gives it time to do so before the caller
      // goes on.
      tools.sleep(kOrphanStopWait);
      return;
    }
  }

  // The exit status is not looked at: when nothing matches, the output is empty and the loop below
  // does not run.
  const auto listed = tools.run("pgrep", {"-x", kServerProcessName});
  if (!listed.ok()) return;
  std::istringstream pieces(framework::lossy_utf8(listed.value().standard_output));
  bool any = false;
  for (std::string piece; pieces >> piece;) {
    // The list can hold servers of other users and of shells still running, so each pid goes
    // through the full orphan test.
    if (!is_plain_pid(piece) || !is_orphaned_server_of(piece, data_dir, tools)) continue;
    any = true;
    std::cout << "Killing orphaned node-server (PID " << piece << ")" << std::endl;
    (void)tools.run("kill", {piece});
  }
  // One wait serves all the servers signalled in the loop.
  if (any) tools.sleep(kOrphanStopWait);
}

Result<std::uint16_t> find_free_port() {
  const framework::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = loopback_address(0);
  if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0) {
    return failure("failed to find free port");
  }
  // The kernel picked the port during bind, so it has to be read back from the socket, and it
  // comes in network byte order.
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) {
    return failure("failed to get local addr");
  }
  return static_cast<std::uint16_t>(ntohs(local.sin_port));
}

Result<ChildProcess> start_data_server(const DataServerLaunch& launch) {
  const fs::path data_dir = absolute_or_same(launch.data_dir);
  const fs::path library_dir = absolute_or_same(launch.library_dir);
  std::cout << "Starting server: " << quoted(launch.runtime) << " " << quoted(launch.script) << " on port "
            << launch.port << " (data: " << quoted(data_dir) << ", library: " << quoted(library_dir) << ")"
            << std::endl;
  SpawnOptions options;
  options.program = launch.runtime;
  options.args = {launch.script.native()};
  // These take the place of variables with the same names in the shell's own environment, so a
  // PORT set there does not reach the server.
  options.added_env = {
      {"PORT", std::to_string(launch.port)},
      {"HOSTNAME", kLoopbackHost},
      {"HALVI_DATA_DIR", data_dir.native()},
      {"HALVI_LIBRARY_DIR", library_dir.native()},
      {"HALVI_ALLOWED_ORIGINS", launch.allowed_origins},
  };
  options.working_dir = launch.runtime.parent_path();
  auto child = ChildProcess::spawn(options);
  if (!child) return failure("failed to spawn node-server sidecar: " + child.error());
  return child;
}

void write_server_pid(const fs::path& pid_file, pid_t pid) {
  std::error_code ignored;
  fs::create_directories(pid_file.parent_path(), ignored);
  std::ofstream out(pid_file, std::ios::binary | std::ios::trunc);
  // Bare digits are what clean_up_orphaned_servers accepts when a later run reads this file.
  out << pid;
}

// An empty ModelServerStart means the application goes on without a model server; a failure is
// kept for an unknown resource folder or no free port.
Result<ModelServerStart> start_model_server(const fs::path& data_dir,
                                            const std::function<std::optional<fs::path>()>& resolve_resource_dir,
                                            const std::string& allowed_origins) {
  const fs::path model = absolute_or_same(model_file_path(data_dir));
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as missing instead of
  // throwing.
  if (!fs::exists(model, ec)) {
    std::cout << "LLM model not found at " << quoted(model) << ", skipping llama-server" << std::endl;
    return ModelServerStart{};
  }
  const auto resources = resolve_resource_dir();
  if (!resources) return failure("failed to resolve resource dir");
  const fs::path sidecar = *resources / "sidecar";
  const fs::path executable = sidecar / "llama-server";
  if (!fs::exists(executable, ec)) {
    std::cout << "llama-server binary not found at " << quoted(executable) << ", skipping" << std::endl;
    return ModelServerStart{};
  }
  const auto port = find_free_port();
  if (!port) return Error{port.error()};
  std::cout << "Starting llama-server: " << quoted(executable) << " on port " << port.value()
            << " (model: " << quoted(model) << ")" << std::endl;
  SpawnOptions options;
  options.program = executable;
  options.args = {"-m",     model.native(), "--port",     std::to_string(port.value()),
                  "--host", kLoopbackHost,  "--ctx-size", std::to_string(kModelContextSize)};
  options.added_env = {{"HALVI_ALLOWED_ORIGINS", allowed_origins}};
  options.working_dir = sidecar;
  auto child = ChildProcess::spawn(options);
  if (!child) {
    std::cerr << "Failed to spawn llama-server: " << child.error() << std::endl;
    return ModelServerStart{};
  }
  std::cout << "llama-server started (PID " << child.value().pid() << ")" << std::endl;
  ModelServerStart started;
  started.port = port.value();
  // A ChildProcess can only be moved, so the result is given up here; its emptied handle then does
  // nothing when destroyed.
  started.child = std::move(child).value();
  return started;
}

namespace {

// Reaps `child` when it has ended and prints the line for it to standard error; nothing when it runs
// or is already gone. Called with the child's lock held.
void reap_ended_child(std::optional<ChildProcess>& child, std::string_view name) {
  if (!child || child->reaped()) return;
  const pid_t pid = child->pid();
  // The child stays in its slot, marked as reaped, so a later stop sends no signal and merely
  // empties the slot.
  if (const auto status = child->try_wait()) std::cerr << ended_child_text(name, pid, *status) << std::endl;
}

}  // namespace

ServerProcess::ServerProcess(ChildProcess started, std::uint16_t server_port, fs::path pid_path)
    : child(std::move(started)), port(server_port), pid_file(std::move(pid_path)) {
  // Started in the body, once the other members are set, because the callback may run at once if
  // the child has already ended. It captures `this`, so the record must stay at its address.
  watch_.emplace(child->pid(), [this] {
    std::lock_guard lock(child_mutex);
    reap_ended_child(child, "The data server");
  });
}

ServerProcess::~ServerProcess() {
  // The order matters: stopping the child lets the watch thread's wait return, and reset then
  // joins that thread. The other way round, the join would last until the server ended by itself.
  // The lock is free again by then, as the callback needs it to finish.
  stop_server_process(*this);
  watch_.reset();
}

LlmServerState::LlmServerState(std::optional<ChildProcess> started, std::optional<std::uint16_t> server_port)
    : child(std::move(started)), port(server_port) {
  // Without a child there is no pid to wait for, and the record holds no watch thread.
  if (!child) return;
  watch_.emplace(child->pid(), [this] {
    std::lock_guard lock(mutex);
    reap_ended_child(child, "The model server");
  });
}

LlmServerState::~LlmServerState() {
  // Stops before joining, for the same reason as in ~ServerProcess.
  stop_llm_server(*this);
  watch_.reset();
}

void stop_server_process(ServerProcess& server) {
  {
    std::lock_guard lock(server.child_mutex);
    kill_and_reap(server.child);
  }
  // Deleted after the kill, so that if the shell dies in between, the next run still finds the
  // recorded pid.
  remove_quietly(server.pid_file);
}

void stop_llm_server(LlmServerState& llm) {
  // Held through the kill and the wait, so the watch callback gets in either before them or after
  // the slot is empty.
  std::lock_guard lock(llm.mutex);
  kill_and_reap(llm.child);
}

}  // namespace halvi::services
