/*
 * Downloads the model into a `.part` file beside its final place, checks it, and renames it, so
 * the final name is given only to a finished file. download_llm_model lets one caller run the
 * transfer while the others wait on its shared future, with the state for this held process-wide
 * under a mutex. transfer sends the request, and PartFileWriter decides from the response head
 * whether to append, start over or stop. An interrupted transfer leaves its bytes in the `.part`
 * file, whose length is where the next call resumes; a checksum mismatch deletes that file.
 */
#include "features/model_download.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <system_error>
#include <vector>

#include "config/build_settings.h"
#include "framework/http_client.h"
#include "services/child_servers.h"
#include "services/path_text.h"

namespace halvi::features {
namespace fs = std::filesystem;
using services::failure;
using services::Result;

namespace {

constexpr std::uint64_t kProgressStep = 1'048'576;
constexpr std::size_t kWriteBuffer = 8 * 1024;

// Rounds down, and answers 0 while the total is unknown: 199 of 200 gives 99.
std::uint32_t percent_of(std::uint64_t downloaded, std::uint64_t total) {
  return total == 0 ? 0 : static_cast<std::uint32_t>(downloaded * 100 / total);
}

// A file that is missing or cannot be measured counts as empty, so the download asks for
// everything.
std::uint64_t size_or_zero(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) return 0;
  const auto size = fs::file_size(file, error);
  return error ? 0 : size;
}

// "bytes 100-199/200" → 100; "bytes */200" → nothing. The total, when given, goes to `total`.
std::optional<std::uint64_t> content_range_start(const std::string& header, std::optional<std::uint64_t>* total) {
  static const std::regex pattern(R"(^bytes\s+(\*|(\d+)-\d+)/(\d+|\*)$)", std::regex::icase);
  std::smatch match;
  if (!std::regex_match(header, match, pattern)) return std::nullopt;
  if (total != nullptr && match[3] != "*") *total = std::stoull(match[3]);
  if (!match[2].matched) return std::nullopt;
  return std::stoull(match[2]);
}

// One request's worth of the transfer: appends the body to the `.part` file.
class PartFileWriter final : public framework::HttpStreamHandler {
 public:
  // The sink is kept by reference and must outlive the writer.
  PartFileWriter(fs::path part, std::uint64_t already, const ProgressSink& progress)
      : part_(std::move(part)), ranged_(already > 0), already_(already), progress_(progress) {}
  ~PartFileWriter() override { close(); }

  // False asks for the transfer to stop; the reason is left in error_, restart_ or
  // complete_on_disk_.
  bool on_head(const framework::HttpResponseHead& head) override {
    if (head.status == 416 && ranged_) {
      // Asked for the bytes after a `.part` file that already holds the whole model.
      std::optional<std::uint64_t> remote_total;
      content_range_start(head.content_range, &remote_total);
      if (remote_total && *remote_total == already_) {
        complete_on_disk_ = true;
        downloaded_ = total_ = already_;
        return false;
      }
    }
    if (head.status < 200 || head.status > 299) {
      error_ = "Download failed with status " + std::to_string(head.status) + " " +
               std::string(framework::http_reason_phrase(head.status));
      return false;
    }
    bool truncate = false;
    // A 200 answer means the host ignored the range, and appending it would put a second copy
    // behind the old bytes. A 206 answer whose range cannot be read counts as misplaced too, since
    // an empty optional equals no number.
    if (ranged_ && head.status == 200) {
      truncate = true;  // the whole file again
      already_ = 0;
    } else if (ranged_ && head.status == 206 && content_range_start(head.content_range, nullptr) != already_) {
      // Bytes from elsewhere in the file would corrupt the model: start again from nothing.
      restart_ = true;
      return false;
    }
    // The content length covers this answer alone: 100 bytes on disk and a 206 answer of 400 make
    // 500. After a 200 answer already_ is 0, so the old bytes are not counted twice.
    total_ = already_ + head.content_length.value_or(0);
    downloaded_ = already_;
    // Opened only once the head has been accepted, so a refused answer leaves the `.part` file as
    // it was.
    file_ = std::fopen(part_.c_str(), truncate ? "wb" : "ab");
    if (file_ == nullptr) {
      error_ = std::strerror(errno);
      return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, kWriteBuffer);
    return true;
  }

  bool on_body(std::string_view piece) override {
    if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) {
      error_ = std::strerror(errno);
      return false;
    }
    downloaded_ += piece.size();
    // True when this piece reached or crossed a multiple of the step. A piece of 16,384 bytes that
    // brings the count to 1,056,384 leaves a remainder of 7,808, which is smaller than the piece,
    // so it reports; the next such piece leaves 24,192 and does not.
    if (downloaded_ % kProgressStep < piece.size()) {
      progress_({downloaded_, total_, percent_of(downloaded_, total_), "downloading"});
    }
    return true;
  }

  // Flushes and closes the file; false with the error kept when that fails.
  bool close() {
    // A second call does nothing, so transfer can close the file to learn the outcome and the
    // destructor can still call this.
    if (file_ == nullptr) return true;
    const bool flushed = std::fflush(file_) == 0;
    // Saved at once, because fclose may overwrite errno.
    const int flush_errno = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) {
      // An earlier error is kept, since it came before the failed close.
      if (!error_) error_ = std::strerror(flushed ? errno : flush_errno);
      return false;
    }
    return true;
  }

  const std::optional<std::string>& error() const { return error_; }
  bool restart() const { return restart_; }
  bool complete_on_disk() const { return complete_on_disk_; }
  std::uint64_t total() const { return total_; }

 private:
  fs::path part_;
  // Whether a Range header was sent; it stays true when already_ is set back to 0.
  bool ranged_;
  std::uint64_t already_;
  const ProgressSink& progress_;
  std::FILE* file_ = nullptr;
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
  std::optional<std::string> error_;
  bool restart_ = false;
  bool complete_on_disk_ = false;
};

Result<std::string> sha256_hex(const fs::path& file) {
  // sodium_init answers 1 when it has already run, so only a negative value is a failure.
  if (sodium_init() < 0) return failure("The checksum library could not be started");
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return failure(std::strerror(errno));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 20);
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    crypto_hash_sha256_update(&state, buffer.data(), read);
  }
  // fread gives 0 both at the end and on an error, so the stream must be asked before it is
  // closed.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return failure("The downloaded model could not be read");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

Result<std::string> transfer(const fs::path& data_dir, const ModelSource& source, const ProgressSink& progress) {
  const fs::path model = services::model_file_path(data_dir);
  // concat adds the ending without a separator. The file lies in the model's own folder, so the
  // final rename has no other folder to reach.
  const fs::path part = fs::path(model).concat(".part");
  std::error_code error;
  fs::create_directories(model.parent_path(), error);
  if (error) return failure(error.message());

  std::uint64_t total = 0;
  // A second round only after a misplaced range answer, from an emptied `.part` file.
  for (int round = 0;; ++round) {
    const std::uint64_t already = size_or_zero(part);
    framework::HttpGetRequest request{.url = source.url, .low_speed_bytes = 1024, .low_speed_time = source.stall_time};
    // Offsets count from 0, so with 100 bytes on disk the first missing one is byte 100.
    if (already > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(already) + "-");
    PartFileWriter writer(part, already, progress);
    const auto outcome = framework::http_get(request, writer);
    // Buffered bytes must reach the file before it is emptied, hashed or renamed below.
    const bool closed = writer.close();
    // Tested before the request's own error, since a stop asked for by the writer may be reported
    // there as well.
    if (writer.restart() && round == 0) {
      fs::resize_file(part, 0, error);
      if (error) return failure(error.message());
      continue;
    }
    if (writer.restart()) return failure("The download host answered with a range that does not fit the download");
    if (outcome.error) return failure(*outcome.error);
    if (writer.error()) return failure(*writer.error());
    if (!closed) return failure("The model file could not be written");
    total = writer.total();
    break;
  }

  // The hash covers the whole `.part` file, including bytes kept from earlier runs; with no
  // checksum named, this step is skipped.
  if (!source.sha256.empty()) {
    const auto digest = sha256_hex(part);
    if (!digest) return failure(digest.error());
    if (digest.value() != source.sha256) {
      // A corrupt file cannot be mended by resuming it; the next start fetches it afresh.
      fs::remove(part, error);
      return failure("The downloaded model is damaged (its checksum does not match); it will be downloaded again");
    }
  }
  fs::rename(part, model, error);
  if (error) return failure(error.message());
  // Sent after the rename, so the model is at its final path when the event arrives.
  progress({total, total, 100, "complete"});
  return services::path_text(model);
}

struct RunningDownload {
  std::mutex mutex;
  std::optional<std::shared_future<Result<std::string>>> running;
};

RunningDownload& running_download() {
  static RunningDownload state;
  return state;
}

}  // namespace

nlohmann::ordered_json to_json(const DownloadProgress& progress) {
  return {{"downloaded", progress.downloaded},
          {"total", progress.total},
          {"percent", progress.percent},
          {"status", progress.status}};
}

ModelSource build_model_source() {
  std::string host(config::build::kModelDownloadHost);
  if (const char* local = std::getenv("HALVI_MODEL_DOWNLOAD_HOST")) {
    static const std::regex loopback(R"(^http://(127\.0\.0\.1|localhost):[0-9]+(/[A-Za-z0-9._-]+)*$)");
    if (std::regex_match(local, loopback)) host = local;
  }
  // The build's checksum holds for a local host too, so a mirror must serve the same bytes.
  return {.url = host + std::string(kModelRemotePath), .sha256 = std::string(config::build::kModelSha256)};
}

Result<std::string> download_llm_model(const fs::path& data_dir, const ModelSource& source,
                                       const ProgressSink& progress) {
  auto& state = running_download();
  std::promise<Result<std::string>> promise;
  std::shared_future<Result<std::string>> shared;
  {
    // Looking for a running transfer and registering this one happen under one lock; otherwise two
    // callers could both start writing the same `.part` file.
    std::lock_guard lock(state.mutex);
    if (state.running) {
      shared = *state.running;
    } else {
      state.running = promise.get_future().share();
    }
  }
  // Only a waiting caller has a valid future; it waits outside the lock, which the running caller
  // needs in order to finish.
  if (shared.valid()) return shared.get();

  auto result = [&]() -> Result<std::string> {
    // An exception becomes an ordinary failure, so the entry below is still cleared and the
    // waiting callers still get a result.
    try {
      return transfer(data_dir, source, progress);
    } catch (const std::exception& error) {
      return failure(error.what());
    }
  }();
  {
    std::lock_guard lock(state.mutex);
    // Cleared before the result is published, so a waiter that retries at once starts a new
    // transfer instead of getting the old result. The waiters hold their own copies of the future.
    state.running.reset();
  }
  promise.set_value(result);
  return result;
}

}  // namespace halvi::features
