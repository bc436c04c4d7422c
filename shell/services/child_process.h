// Child processes of the shell: the data server, the model server, and the short `kill`/`pgrep` runs
// of the orphan clean-up.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/result.h"

namespace halvi::services {

struct SpawnOptions {
  std::filesystem::path program;                               // a full path; not searched on PATH
  std::vector<std::string> args;                               // without the program name
  std::vector<std::pair<std::string, std::string>> added_env;  // on top of the shell's environment
  std::optional<std::filesystem::path> working_dir;
};

// Owns one started child. Standard input is the null device, standard output and error are the
// shell's, and no other descriptor of the shell leaks into it. Destroying a handle whose child has not
// been reaped kills and reaps it, so a dropped handle never leaves a process or a zombie behind.
class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }

  // SIGKILL. A reaped child is never signalled: its pid may already belong to another process.
  Status kill();
  // Blocks until the child has ended and reaps it; answers its wait status. Waiting again answers
  // the status already collected.
  Result<int> wait();
  // Reaps the child when it has ended; empty while it runs.
  std::optional<int> try_wait();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  void release() noexcept;

  pid_t pid_ = -1;
  bool reaped_ = true;
  int status_ = 0;
};

// Kills and reaps a held child, ignoring both outcomes, and leaves the slot empty.
void kill_and_reap(std::optional<ChildProcess>& child);

struct CommandOutput {
  int exit_status = -1;  // the exit code, or -1 when the command died of a signal
  std::string standard_output;
};

// Runs a command found on PATH to its end, with standard input from the null device and standard
// output collected. Its standard error goes to the null device: callers judge by the status, and a
// probe's "No such process" is no news to the user.
Result<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args);

}  // namespace halvi::services
