/*
 * Runs immediate and delayed work on one asio thread pool, kept behind State so that the header
 * needs no asio; delayed work waits on a timer and then runs on the same threads.
 */
#include "framework/worker_pool.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace halvi::framework {

struct WorkerPool::State {
  explicit State(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
};

WorkerPool::WorkerPool(std::size_t threads) : state_(std::make_unique<State>(std::max<std::size_t>(threads, 1))) {}

// A pending timer counts as outstanding work, so this also waits for delays still running.
WorkerPool::~WorkerPool() { state_->pool.join(); }

void WorkerPool::post(std::function<void()> work) { asio::post(state_->pool, std::move(work)); }

void WorkerPool::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<asio::steady_timer>(state_->pool.get_executor(), delay);
  // The handler owns a share of the timer: destroying the timer would cancel the wait and drop the
  // work.
  timer->async_wait([timer, work = std::move(work)](const std::error_code& error) {
    if (!error) work();
  });
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: workers may still be finishing when the process exits from the run loop.
  static WorkerPool* pool = new WorkerPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace halvi::framework
