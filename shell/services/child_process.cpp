/*
 * Starts programs with posix_spawn and collects their wait statuses. A ChildProcess is a handle to
 * one running child: `reaped_` says whether its pid is still ours, and kill, wait and try_wait
 * check it before they touch the pid. run_command needs no handle, because it reads the child's
 * output to the end and reaps it before returning. Both ways of starting share the file actions
 * that set up the child's descriptors.
 */
#include "services/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace halvi::services {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Owns posix_spawn's file actions for one call.
class FileActions {
 public:
  FileActions() { valid_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (valid_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool valid() const { return valid_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool valid_ = false;
};

// An added variable replaces the inherited one of the same name: with PORT=80 in the shell and
// {"PORT", "3000"} added, the child sees just PORT=3000. An inherited entry without '=' is passed
// on as it is.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::map<std::string, std::string> overrides(added.begin(), added.end());
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && overrides.count(entry.substr(0, eq)) > 0) continue;
    entries.push_back(std::move(entry));
  }
  for (const auto& [key, value] : added) entries.push_back(key + "=" + value);
  return entries;
}

// The result points into `strings`, so that vector must stay alive and unchanged until the spawn
// call returns. The closing null is the end mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// A signal that interrupts the call is no outcome, so it is tried again. With WNOHANG the answer
// is 0 while the child still runs.
pid_t wait_retrying(pid_t pid, int* status, int flags) {
  pid_t result;
  do {
    result = ::waitpid(pid, status, flags);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Standard input from the null device, and nothing of ours above standard error.
bool add_common_actions(FileActions& actions) {
  // File actions run in the order they were added. The closing of higher descriptors therefore
  // comes last: run_command's dup2 has to copy the pipe's end before it is closed.
  return posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) == 0;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  FileActions actions;
  if (!actions.valid() || !add_common_actions(actions)) return failure("could not prepare the child's streams");
  if (options.working_dir && posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir->c_str()) != 0) {
    return failure("could not prepare the child's working folder");
  }
  std::vector<std::string> argv_strings{options.program.native()};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  auto argv = pointers(argv_strings);
  auto env_strings = merged_environment(options.added_env);
  auto envp = pointers(env_strings);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, options.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // posix_spawn returns its error number instead of setting errno.
  if (error != 0) return failure(errno_text(error));
  ChildProcess child(pid);
  // A handle counts as reaped until this point; from here on its destructor kills and reaps the
  // process.
  child.reaped_ = false;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), status_(other.status_) {
  // The source now counts as reaped, so its destructor leaves the moved child alone.
  other.pid_ = -1;
  other.reaped_ = true;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and reaped first; overwriting its pid would leave nobody to
    // reap it.
    release();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    status_ = other.status_;
    other.pid_ = -1;
    other.reaped_ = true;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
  // The kill comes first, since waiting alone would block until the child chose to end.
  if (!reaped_) {
    (void)kill();
    (void)wait();
  }
}

Status ChildProcess::kill() {
  if (reaped_ || pid_ <= 0) return failure("the process has already been reaped");
  if (::kill(pid_, SIGKILL) != 0) return failure(errno_text(errno));
  return success();
}

Result<int> ChildProcess::wait() {
  if (reaped_) return status_;
  int status = 0;
  if (wait_retrying(pid_, &status, 0) != pid_) return failure(errno_text(errno));
  reaped_ = true;
  status_ = status;
  // This is the raw wait status, not the exit code: on Linux, exit code 3 arrives as 768 and has
  // to be taken apart with WIFEXITED and WEXITSTATUS.
  return status_;
}

std::optional<int> ChildProcess::try_wait() {
  if (reaped_) return status_;
  int status = 0;
  // Both 0 (still running) and -1 (the wait failed) end here as empty, and the handle stays
  // unreaped.
  if (wait_retrying(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  reaped_ = true;
  status_ = status;
  return status_;
}

void kill_and_reap(std::optional<ChildProcess>& child) {
  if (!child) return;
  (void)child->kill();
  (void)child->wait();
  child.reset();
}

Result<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return failure(errno_text(errno));
  FileActions actions;
  bool prepared = actions.valid() && posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDOUT_FILENO) == 0 &&
                  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                  add_common_actions(actions);
  pid_t pid = -1;
  // Stands as the error when the preparation failed, so that case takes the same path as a failed
  // spawn and both pipe ends get closed.
  int error = EINVAL;
  if (prepared) {
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    auto argv = pointers(argv_strings);
    error = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  }
  ::close(pipe_fds[1]);
  if (error != 0) {
    ::close(pipe_fds[0]);
    return failure(errno_text(error));
  }

  CommandOutput output;
  char buffer[4096];
  // End of file comes only once no writer is left, which is why our own write end was closed
  // above. Reading before waiting matters too: a child with more output than the pipe holds would
  // block on its write and never end.
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.standard_output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  if (wait_retrying(pid, &status, 0) != pid) return failure(errno_text(errno));
  output.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace halvi::services
