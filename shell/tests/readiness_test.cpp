/*
 * Drives the readiness probe over real loopback sockets, against a small server that gives one
 * canned reply and against the built data server. run_probe() starts the probe on a worker, runs
 * an optional step on the test's own thread and blocks until the probe reports its result, keeping
 * the emitted ports and the printed text for the checks. Deadlines and pauses are passed in, so a
 * test that has to run into the deadline takes a fraction of a second.
 */
#include "services/readiness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "fixtures.h"
#include "services/child_process.h"
#include "services/child_servers.h"
#include "services/loopback.h"
#include "services/path_text.h"

namespace halvi::services {
namespace {

using namespace std::chrono_literals;
using testing::capture_output;
namespace fs = std::filesystem;

// A one-thread HTTP-ish server that answers every connection with fixed bytes and keeps what it got.
class CannedServer {
 public:
  // Port 0 lets the system choose; a fixed port serves the test that tells the probe the number
  // before anything listens there.
  explicit CannedServer(std::string reply, uint16_t port = 0) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback_address(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
      throw std::runtime_error("canned server cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, in the constructor's body, when the members declared after thread_ that
    // serve() uses are constructed too.
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // shutdown() makes the accept() waiting in serve() fail, which ends its loop; without that,
    // join() would never return.
    thread_.join();
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  std::string first_request() {
    std::lock_guard lock(mutex_);
    return first_request_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[512];
      std::string request;
      // A request may arrive in pieces, so reading goes on to the blank line that ends the
      // headers. A client that hangs up early is still counted and answered.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        // Retries leave the first request alone. It is stored before the reply goes out, so a
        // client that has its answer finds it here.
        if (connections_ == 0) first_request_ = request;
      }
      ++connections_;
      ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::string reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::string first_request_;
};

// Runs the probe on a worker of its own and waits for its end.
struct ProbeRun {
  bool ready = false;
  std::vector<uint16_t> emitted;
  testing::Printed printed;
};

ProbeRun run_probe(uint16_t port, ProbeTimings timings, const std::function<void()>& meanwhile = {}) {
  ProbeRun run;
  std::promise<bool> done;
  // Declared after run and done, so it is destroyed before the objects its callbacks write to.
  framework::WorkerPool pool(1);
  run.printed = capture_output([&] {
    wait_for_api_ready(
        pool, port, [&](uint16_t p) { run.emitted.push_back(p); }, timings, [&](bool ready) { done.set_value(ready); });
    if (meanwhile) meanwhile();
    // Waiting inside the capture keeps the probe's last lines in printed. emitted has no lock: it
    // is read after this returns, which relies on the probe emitting before it reports.
    run.ready = done.get_future().get();
  });
  return run;
}

ProbeTimings quick(std::chrono::milliseconds deadline) {
  ProbeTimings timings;
  timings.deadline = deadline;
  timings.pause = 20ms;
  return timings;
}

TEST(ReadinessProbe, SendsTheExactRequestAndEmitsThePortOnceReady) {
  CannedServer server("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  const auto run = run_probe(server.port(), quick(2s));
  EXPECT_TRUE(run.ready);
  EXPECT_EQ(run.emitted, std::vector<uint16_t>{server.port()});
  EXPECT_EQ(run.printed.out, "API server is ready on port " + std::to_string(server.port()) + "\n");
  EXPECT_EQ(server.first_request(),
            "HEAD /api/health HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
}

TEST(ReadinessProbe, OnlyATwoHundredStatusCounts) {
  // A reply can count once its first 12 bytes are there, since "HTTP/1.0 299" is that long; no
  // line end or headers are needed. "HTTP/1.1 2" has only 10.
  const std::pair<std::string, bool> replies[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", true},
      {"HTTP/1.0 299 Whatever", true},
      {"HTTP/1.1 404 Not Found\r\n\r\n", false},
      {"HTTP/1.1 500 Internal\r\n\r\n", false},
      {"HTTP/1.1 2", false},  // fewer than 12 bytes
      {"", false},
  };
  for (const auto& [reply, ready] : replies) {
    CannedServer server(reply);
    EXPECT_EQ(probe_once(server.port(), {}), ready) << reply;
  }
}

TEST(ReadinessProbe, GivesUpWithAWarningAtTheDeadline) {
  CannedServer server("HTTP/1.1 500 Internal Server Error\r\n\r\n");
  const auto run = run_probe(server.port(), quick(300ms));
  EXPECT_FALSE(run.ready);
  EXPECT_TRUE(run.emitted.empty());
  EXPECT_EQ(run.printed.out, "");
  EXPECT_EQ(run.printed.err, "Warning: API server did not become ready within 30 seconds\n");
  // 300 ms with 20 ms pauses leaves room for about 15 tries at most, so asking for more than 3
  // gives slack for a slow machine.
  EXPECT_GT(server.connections(), 3) << "it kept trying until then";
}

TEST(ReadinessProbe, WaitsForAServerThatIsNotListeningYet) {
  const auto port = find_free_port();
  ASSERT_TRUE(port.ok());
  // Held outside the step, so the server still answers after the step has returned.
  std::unique_ptr<CannedServer> server;
  const auto run = run_probe(port.value(), quick(5s), [&] {
    std::this_thread::sleep_for(200ms);
    server = std::make_unique<CannedServer>("HTTP/1.1 200 OK\r\n\r\n", port.value());
  });
  EXPECT_TRUE(run.ready);
  EXPECT_EQ(run.emitted, std::vector<uint16_t>{port.value()});
}

TEST(ReadinessProbe, TheRealDataServerBecomesReady) {
  const fs::path script = testing::repository_root() / "server" / "dist" / "server.mjs";
  if (!fs::exists(script)) GTEST_SKIP() << "the data server is not built";
  const auto node = run_command("sh", {"-c", "command -v node"});
  ASSERT_TRUE(node.ok());
  testing::TempDir data;
  const auto port = find_free_port();
  ASSERT_TRUE(port.ok());
  DataServerLaunch launch{fs::path(std::string(trim(node.value().standard_output))),
                          script,
                          port.value(),
                          data / "data",
                          data / "library",
                          "halvi-app://localhost"};
  fs::create_directories(launch.data_dir);
  fs::create_directories(launch.library_dir);
  // Begins as a failure so that the lambda can assign the real result from inside the capture.
  Result<ChildProcess> child = failure("");
  (void)capture_output([&] { child = start_data_server(launch); });
  ASSERT_TRUE(child.ok()) << child.error();
  // Runtime and script sit in different folders here; the server must not care.
  const auto run = run_probe(port.value(), quick(20s));
  EXPECT_TRUE(run.ready) << run.printed.err;
  EXPECT_EQ(run.emitted, std::vector<uint16_t>{port.value()});
}

}  // namespace
}  // namespace halvi::services
