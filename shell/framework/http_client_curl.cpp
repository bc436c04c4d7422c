/*
 * Runs a blocking libcurl GET and passes the answer to the caller's handler on the same thread.
 * The header callback notes Content-Range as lines come in, and the first piece of body triggers
 * delivery of the head, so the handler sees the head before any body. An answer without a body
 * gets its head after the transfer has ended. One Transfer on the stack of `http_get` carries this
 * state between the callbacks, and a stop by the handler is reported apart from an error.
 */
#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "framework/http_client.h"

namespace halvi::framework {
namespace {

// Lives for one call of `http_get`; libcurl holds a bare pointer to it, so it has to outlast
// curl_easy_perform.
struct Transfer {
  CURL* curl = nullptr;
  HttpStreamHandler* handler = nullptr;
  HttpResponseHead head;
  // Set once the handler has been given the head, so that it is not called for it a second time.
  bool head_delivered = false;
  // Tells a refusal by the handler from a real write error, since libcurl reports both as a failed
  // transfer.
  bool stopped = false;
};

// Header names may come in any case, and HTTP/2 sends them in lower case. The casts matter because
// std::tolower is undefined for negative char values.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// The result points into `text`, so a caller that keeps it has to copy it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// Every answer of a redirect chain brings its own head; only the last one's counts.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // libcurl does not end the line with a null, so its length comes from the two counts.
  const std::string_view line(data, size * count);
  if (starts_with_ignoring_case(line, "HTTP/")) {
    // A status line begins a new answer, so a range from an earlier one in the chain must not leak
    // into the final head.
    transfer.head.content_range.clear();
  } else if (starts_with_ignoring_case(line, "content-range:")) {
    // 14 is the length of `content-range:`. From `Content-Range: bytes 0-99/200` and its line end,
    // `bytes 0-99/200` is kept.
    transfer.head.content_range = std::string(trimmed(line.substr(14)));
  }
  return size * count;
}

// Reads the status and length from the handle, which by now describes the final answer. Returns
// false if the handler wants no body.
bool deliver_head(Transfer& transfer) {
  transfer.head_delivered = true;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  transfer.head.status = static_cast<int>(status);
  // libcurl gives -1 for an unknown length, which leaves the optional empty; an announced length
  // of 0 is kept as 0.
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) transfer.head.content_length = static_cast<std::uint64_t>(length);
  if (transfer.handler->on_head(transfer.head)) return true;
  transfer.stopped = true;
  return false;
}

// libcurl does not pass on the bodies of redirects it follows, so the first piece here belongs to
// the final answer.
size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer.head_delivered && !deliver_head(transfer)) return CURL_WRITEFUNC_ERROR;
  if (transfer.stopped) return CURL_WRITEFUNC_ERROR;
  if (!transfer.handler->on_body(std::string_view(data, length))) {
    transfer.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// call_once makes other threads wait until the global set-up is done, so none creates a handle too
// early.
void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// An HTTP error status such as 404 is not an error here: it reaches the handler as `status`, with
// its body.
HttpGetOutcome http_get(const HttpGetRequest& request, HttpStreamHandler& handler) {
  initialise_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {.error = "The HTTP client could not be started"};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    // Append returns the head of the list, so ownership is released for the call and taken back
    // with the result.
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  }
  Transfer transfer{.curl = curl.get(), .handler = &handler};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // An eleventh redirect ends the transfer with an error.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects have a protocol list of their own; without this line `https_only` would not hold for
  // them.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (request.time_limit.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.time_limit.count()));
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);             // worker threads: no SIGALRM for name look-ups
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);  // fewer, larger pieces for big bodies
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode code = curl_easy_perform(c);
  HttpGetOutcome outcome;
  // An answer with an empty body never reached the body callback.
  if (code == CURLE_OK && !transfer.head_delivered) deliver_head(transfer);
  outcome.stopped_by_handler = transfer.stopped;
  // A stop by the handler makes libcurl fail with a write error, which is left out of `error`
  // because the caller asked for it.
  if (code != CURLE_OK && !transfer.stopped) {
    // libcurl may leave the buffer empty, in which case the general text for the code is used.
    outcome.error = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  }
  return outcome;
}

// The phrases are string literals, so the returned view stays valid for the whole run.
std::string_view http_reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "<unknown status code>";
  }
}

}  // namespace halvi::framework
