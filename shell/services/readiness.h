// The native readiness probe: polls the data server's /api/health until it answers with a 2xx status,
// then reports it on standard output and to the pages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/worker_pool.h"

namespace halvi::services {

struct ProbeTimings {
  std::chrono::milliseconds deadline{30'000};
  std::chrono::milliseconds pause{250};
  std::chrono::milliseconds receive_limit{5'000};
  std::chrono::milliseconds send_limit{2'000};
};

// The exact bytes of one probe request.
std::string probe_request(std::uint16_t port);

// One attempt: connect, send, receive once; true when the reply's status begins with 2. Blocks.
bool probe_once(std::uint16_t port, const ProbeTimings& timings);

// Starts the probe on the pool. Attempts block the worker they run on; the pauses between them are
// timers, so the worker is free meanwhile. `emit_ready` receives the port once the server answered;
// `finished`, when given, is called at the end either way (with whether the server became ready).
void wait_for_api_ready(framework::WorkerPool& pool, std::uint16_t port, std::function<void(std::uint16_t)> emit_ready,
                        ProbeTimings timings = {}, std::function<void(bool)> finished = {});

}  // namespace halvi::services
