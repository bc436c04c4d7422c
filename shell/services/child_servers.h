// The data server and the model server as children of the shell: the clean-up of a data server left
// over from an earlier run, free ports, how each child is started, and their state records.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/child_process.h"
#include "services/child_watch.h"
#include "services/result.h"

namespace halvi::services {

inline constexpr const char* kLoopbackHost = "127.0.0.1";
inline constexpr const char* kModelFileName = "SmolLM3-Q4_K_M.gguf";
inline constexpr int kModelContextSize = 4096;
inline constexpr std::chrono::milliseconds kOrphanStopWait{500};

std::filesystem::path server_pid_path();
std::filesystem::path model_file_path(const std::filesystem::path& data_dir);

// What the orphan clean-up reads of a running process.
struct ProcessFacts {
  std::string name;  // the kernel's name
  uid_t user = 0;    // its real user
  pid_t parent = 0;
  std::optional<std::filesystem::path> data_dir;  // HALVI_DATA_DIR of its environment
};

// The outside commands and waits of the orphan clean-up; tests replace them.
struct ProcessTools {
  std::function<Result<CommandOutput>(const std::string& program, const std::vector<std::string>& args)> run;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Empty when the process is gone or the platform cannot tell (another user's environment, say).
  std::function<std::optional<ProcessFacts>(pid_t pid)> describe;
};
ProcessTools system_process_tools();

// Stops a data server left over from an earlier run of this data folder: the one named by the pid
// file, else those found by the name node-server. Only a node-server of this user, started for
// `data_dir`, whose shell has ended is stopped; another instance's server is left alone.
void clean_up_orphaned_servers(const std::filesystem::path& pid_file, const std::filesystem::path& data_dir,
                               const ProcessTools& tools);

// A port that was free on 127.0.0.1 a moment ago; nothing reserves it until the child binds it.
Result<std::uint16_t> find_free_port();

struct DataServerLaunch {
  std::filesystem::path runtime;  // sidecar/node-server
  std::filesystem::path script;   // sidecar/server.mjs
  std::uint16_t port = 0;
  std::filesystem::path data_dir;
  std::filesystem::path library_dir;
  std::string allowed_origins;  // our pages' origins, comma-separated
};
// Prints the "Starting server" line and starts the data server in the runtime's folder.
Result<ChildProcess> start_data_server(const DataServerLaunch& launch);

// Writes the child's pid as decimal digits without a line end; failures are ignored.
void write_server_pid(const std::filesystem::path& pid_file, pid_t pid);

struct ModelServerStart {
  std::optional<ChildProcess> child;
  std::optional<std::uint16_t> port;
};
// Starts the model server when the model file and sidecar/llama-server both exist. The resource folder
// is resolved only once the model file is known to exist, so a missing model never needs it. Errors
// are the failures that stop the application; a model server that cannot be spawned is not one.
// Like the data server, it admits cross-origin calls only from `allowed_origins` (comma-separated).
Result<ModelServerStart> start_model_server(
    const std::filesystem::path& data_dir,
    const std::function<std::optional<std::filesystem::path>()>& resolve_resource_dir,
    const std::string& allowed_origins);

// The data server. `port` never changes after registration and is read without the lock. A server
// that ends on its own is reaped and logged, and its port stays: the page's requests then fail.
struct ServerProcess {
  ServerProcess(ChildProcess started, std::uint16_t server_port, std::filesystem::path pid_file = server_pid_path());
  ~ServerProcess();  // kills and reaps the child, then deletes the pid file
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::mutex child_mutex;
  std::optional<ChildProcess> child;  // guarded by child_mutex
  const std::uint16_t port;
  const std::filesystem::path pid_file;

 private:
  std::optional<ChildWatch> watch_;  // last, so it goes first, once the child is reaped
};

// The model server; the whole record is guarded by `mutex`. Like the data server, one that ends on
// its own is reaped and logged by its watch.
struct LlmServerState {
  LlmServerState() = default;
  LlmServerState(std::optional<ChildProcess> started, std::optional<std::uint16_t> server_port);
  ~LlmServerState();
  LlmServerState(const LlmServerState&) = delete;
  LlmServerState& operator=(const LlmServerState&) = delete;

  std::mutex mutex;
  std::optional<ChildProcess> child;
  std::optional<std::uint16_t> port;

 private:
  std::optional<ChildWatch> watch_;
};

// The stop routine's halves: each takes its record's lock alone, kills and reaps the child, and leaves
// the record without one. Running them again changes nothing.
void stop_server_process(ServerProcess& server);
void stop_llm_server(LlmServerState& llm);

}  // namespace halvi::services
