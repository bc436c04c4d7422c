// The asynchronous runtime: a pool of worker threads with timers. Blocking work runs here, never on
// the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace halvi::framework {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();  // finishes queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> work);
  void post_after(std::chrono::milliseconds delay, std::function<void()> work);

  // The process-wide pool, started on first use.
  static WorkerPool& shared();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace halvi::framework
