// Notices that a child server has ended on its own. Nothing restarts it; the record that holds the
// child reaps it, so no zombie stays behind, and says so once in the log.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>
#include <thread>

namespace halvi::services {

// Waits on a thread of its own until the child `pid` has ended, without reaping it, then calls
// `ended` there. The reaping is left to the holder of the child's handle, under its own lock, so
// that a pid is never signalled once another process may have it. Destroying the watch waits for
// its thread: destroy it only after the child has ended or been reaped.
class ChildWatch {
 public:
  ChildWatch(pid_t pid, std::function<void()> ended);
  ~ChildWatch();
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

 private:
  std::thread thread_;
};

// The log line for a child server that ended while the shell ran: its name, pid and how it ended
// (a wait status as waitpid gives it).
std::string ended_child_text(std::string_view name, pid_t pid, int wait_status);

}  // namespace halvi::services
