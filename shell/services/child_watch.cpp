/*
 * Waits on a thread of its own for one child to end and then calls back once; a separate function
 * words the log line from the wait status.
 */
#include "services/child_watch.h"

#include <sys/wait.h>

#include <cerrno>
#include <string>

namespace halvi::services {

ChildWatch::ChildWatch(pid_t pid, std::function<void()> ended)
    : thread_([pid, ended = std::move(ended)] {
        siginfo_t info{};
        int result = 0;
        do {
          // WNOWAIT leaves the child unreaped, so its owner can still collect the status under its
          // own lock.
          result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        // Also when the child was reaped first (the stop routine): the callback finds it gone.
        ended();
      }) {}

ChildWatch::~ChildWatch() {
  // Blocks until the child has ended and the callback has returned, so the caller must not hold a
  // lock the callback takes.
  if (thread_.joinable()) thread_.join();
}

std::string ended_child_text(std::string_view name, pid_t pid, int wait_status) {
  std::string text = "Warning: " + std::string(name) + " (PID " + std::to_string(pid) + ") ";
  if (WIFSIGNALED(wait_status)) {
    text += "was killed by signal " + std::to_string(WTERMSIG(wait_status));
  } else {
    // A raw status of 768 reads as "exited with status 3" on Linux.
    text += "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  }
  return text + "; it is not restarted";
}

}  // namespace halvi::services
