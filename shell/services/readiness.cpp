/*
 * Polls the server on the loopback address until a request gets a 2xx reply or the deadline
 * passes. wait_for_api_ready posts the first attempt to the pool, and each failed attempt posts
 * the next one after a pause; the pending task keeps the shared Probe alive. The callbacks run on
 * the worker that made the last attempt, not on the main thread.
 */
#include "services/readiness.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "framework/fd.h"
#include "services/loopback.h"

namespace halvi::services {
namespace {

using Clock = std::chrono::steady_clock;

// 2500 ms becomes 2 s and 500000 µs, as tv_usec has to stay below one million. To the socket
// options a zero value means no limit.
timeval as_timeval(std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  return tv;
}

bool connect_retrying(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINTR) return false;
  // An interrupted connect goes on in the background; wait for its outcome instead of reconnecting.
  for (;;) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    const int ready = ::select(fd + 1, nullptr, &writable, nullptr, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Writable only says that the connect has ended; SO_ERROR says how, with 0 for connected.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

// Has to be held by a shared_ptr before attempt runs, because shared_from_this needs an owner. The
// deadline counts from construction, so time spent queued in the pool is included.
struct Probe : std::enable_shared_from_this<Probe> {
  Probe(framework::WorkerPool& worker_pool, std::uint16_t server_port, std::function<void(std::uint16_t)> emit,
        ProbeTimings probe_timings, std::function<void(bool)> done)
      : pool(worker_pool),
        port(server_port),
        emit_ready(std::move(emit)),
        timings(probe_timings),
        finished(std::move(done)),
        deadline(Clock::now() + probe_timings.deadline) {}

  void attempt() {
    // The deadline is checked only between attempts: with the default timings, one begun at 29.9 s
    // may still succeed after 30 s.
    if (Clock::now() >= deadline) {
      std::cerr << "Warning: API server did not become ready within 30 seconds" << std::endl;
      if (finished) finished(false);
      return;
    }
    if (probe_once(port, timings)) {
      std::cout << "API server is ready on port " << port << std::endl;
      if (emit_ready) emit_ready(port);
      if (finished) finished(true);
      return;
    }
    // The captured pointer keeps the probe alive through the pause. Once an attempt posts no
    // successor, the last reference goes and the probe with it.
    pool.post_after(timings.pause, [self = shared_from_this()] { self->attempt(); });
  }

  framework::WorkerPool& pool;
  std::uint16_t port;
  std::function<void(std::uint16_t)> emit_ready;
  ProbeTimings timings;
  std::function<void(bool)> finished;
  Clock::time_point deadline;
};

}  // namespace

// HEAD asks for the status and headers without a body, and the empty line ends the request.
std::string probe_request(std::uint16_t port) {
  return "HEAD /api/health HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

bool probe_once(std::uint16_t port, const ProbeTimings& timings) {
  const framework::Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket || !connect_retrying(socket.get(), loopback_address(port))) return false;

  // Set after the connect, these limits bound each send and receive. One that expires makes the
  // call fail, which counts as a failed attempt.
  const timeval receive_limit = as_timeval(timings.receive_limit);
  const timeval send_limit = as_timeval(timings.send_limit);
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &receive_limit, sizeof receive_limit);
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);

  const std::string request = probe_request(port);
  for (size_t sent = 0; sent < request.size();) {
    // Without MSG_NOSIGNAL, a server that closes early would raise SIGPIPE, which by default ends
    // the whole shell. A send may also take only part of the bytes, hence the loop.
    const ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }

  char reply[64];
  ssize_t received;
  do {
    received = ::recv(socket.get(), reply, sizeof reply, 0);
  } while (received < 0 && errno == EINTR);
  // "HTTP/1.0 200" is 12 bytes long and index 9 holds the first status digit: '2' for 200, '5' for
  // 503. A shorter first read counts as not ready.
  return received >= 12 && reply[9] == '2';
}

void wait_for_api_ready(framework::WorkerPool& pool, std::uint16_t port, std::function<void(std::uint16_t)> emit_ready,
                        ProbeTimings timings, std::function<void(bool)> finished) {
  auto probe = std::make_shared<Probe>(pool, port, std::move(emit_ready), timings, std::move(finished));
  pool.post([probe] { probe->attempt(); });
}

}  // namespace halvi::services
