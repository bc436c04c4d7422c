// A streaming HTTP GET for large downloads: the answer's head first, then its body piece by piece, so
// nothing is held whole in memory. Backed by libcurl; safe to use from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvi::framework {

struct HttpGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The transfer ends with an error once it stays below `low_speed_bytes` per second for
  // `low_speed_time`. Zero turns the check off.
  std::uint32_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // The whole transfer, connecting included, ends with an error after this long. Zero: no limit.
  std::chrono::seconds time_limit{0};
  // Refuses plain http, for the first request and every redirect.
  bool https_only = false;
  // Certificate authorities to trust instead of the system's (a loopback test server's own).
  std::string ca_file;
};

struct HttpResponseHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;  // empty when the server announced no exact length
  std::string content_range;                    // the Content-Range header, empty when absent
};

class HttpStreamHandler {
 public:
  virtual ~HttpStreamHandler() = default;
  // Once per answer, before its body (after any redirects). False stops the transfer.
  virtual bool on_head(const HttpResponseHead& head) = 0;
  // For each piece of the body as it arrives. False stops the transfer.
  virtual bool on_body(std::string_view piece) = 0;
};

struct HttpGetOutcome {
  bool stopped_by_handler = false;
  std::optional<std::string> error;  // the HTTP client's text for a failure to send or to receive
};

// Follows redirects (http and https only).
HttpGetOutcome http_get(const HttpGetRequest& request, HttpStreamHandler& handler);

// The status's standard reason phrase, or "<unknown status code>".
std::string_view http_reason_phrase(int status);

}  // namespace halvi::framework
