/*
 * Fetches an update manifest over https, then downloads, verifies and installs the archive it
 * names. Both transfers stream into a handler that keeps the status and can stop the transfer by
 * returning false; the caller then inspects the handler before the transfer's own outcome, since
 * the handler knows the more exact reason. An archive goes to an unnamed temporary file, is mapped
 * into memory, and reaches the installer only once its signature has verified. The install lock is
 * separate: download_and_install does not take it, so callers must hold it around that call.
 */
#include "updates/updater.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/http_client.h"
#include "services/path_text.h"
#include "updates/minisign.h"
#include "updates/update_check.h"
#include "updates/update_install.h"

namespace halvi::services {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kManifestLimit = 1024 * 1024;

std::string status_error(const std::string& url, int status) {
  return "GET " + url + " answered " + std::to_string(status) + " " +
         std::string(framework::http_reason_phrase(status));
}

class ManifestBody final : public framework::HttpStreamHandler {
 public:
  // Stays 0 until a response head arrives, which lets the caller tell a failed connection from a
  // refused request.
  int status = 0;
  std::string body;
  bool too_large = false;
  bool on_head(const framework::HttpResponseHead& head) override {
    status = head.status;
    return status == 200;
  }
  bool on_body(std::string_view piece) override {
    // Checked before appending, so the body never grows past the limit: with 1,048,000 bytes held,
    // a piece of 1,000 would make 1,049,000, over 1,048,576, and is refused. The assignment yields
    // true, so its negation both sets the flag and returns false to stop the transfer.
    if (body.size() + piece.size() > kManifestLimit) return !(too_large = true);
    body.append(piece);
    return true;
  }
};

// Writes the body to an open file; any answer but 200 stops the transfer.
class ArchiveFile final : public framework::HttpStreamHandler {
 public:
  // Borrows the descriptor; download_and_install closes it after the mapping is done.
  explicit ArchiveFile(int fd) : fd_(fd) {}
  int status = 0;
  std::optional<std::string> write_error;
  bool on_head(const framework::HttpResponseHead& head) override {
    status = head.status;
    return status == 200;
  }
  bool on_body(std::string_view piece) override {
    if (::write(fd_, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size())) return true;
    write_error = std::strerror(errno);
    return false;
  }

 private:
  int fd_;
};

// The downloaded archive, read straight from its file.
class MappedFile {
 public:
  explicit MappedFile(int fd) {
    struct stat info {};
    // mmap rejects a zero length, so an empty file leaves data_ null and bytes() returns an empty
    // view.
    if (::fstat(fd, &info) != 0 || info.st_size == 0) return;
    size_ = static_cast<std::size_t>(info.st_size);
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data != MAP_FAILED) data_ = static_cast<const char*>(data);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  // A copy would unmap the same pages twice.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view bytes() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

Result<std::string> fetch_update_manifest(const UpdaterSettings& settings, const std::string& url) {
  framework::HttpGetRequest request{.url = url};
  request.time_limit = settings.manifest_time_limit;
  request.https_only = true;
  request.ca_file = settings.ca_file;
  ManifestBody body;
  const auto outcome = framework::http_get(request, body);
  if (body.too_large) return failure("The update manifest at " + url + " is too large");
  // A 404 is reported by its status here; a status of 0 means no answer came, and falls through to
  // the transfer's error.
  if (body.status != 0 && body.status != 200) return failure(status_error(url, body.status));
  if (outcome.error) return failure(*outcome.error);
  return std::move(body.body);
}

// With no endpoints there is nothing to check, which the check itself reports; endpoints without a
// key could never install what they offer, so such an updater is not made at all.
Result<Updater> Updater::create(UpdaterSettings settings) {
  if (!settings.endpoints.empty() && settings.public_key.empty()) {
    return failure("Updates are off: this build names no update public key");
  }
  return Updater(std::move(settings));
}

Result<std::optional<UpdateManifest>> Updater::check() const {
  if (settings_.endpoints.empty()) return failure("Updates are off: this build names no update endpoints");
  // These views point into settings_, which outlives the call.
  std::vector<std::string_view> endpoints(settings_.endpoints.begin(), settings_.endpoints.end());
  return check_update_endpoints(
      endpoints, [this](const std::string& url) { return fetch_update_manifest(settings_, url); },
      settings_.running_version, settings_.platform);
}

Status Updater::download_and_install(const UpdateManifest& update) const {
  if (!settings_.layout) {
    return failure("This copy of Halvi cannot update itself: it does not run from a versioned install folder");
  }
  const auto& layout = *settings_.layout;
  // Downloaded beside the versions, so a full disk or an unwritable install shows before any byte.
  std::string pattern = (layout.versions() / ".download-XXXXXX").native();
  // Replaces the X's in pattern with the name it chose, so the path is built only afterwards.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return failure("Cannot install into " + path_text(layout.versions()) + ": " + std::strerror(errno));
  const fs::path download(pattern);
  ::unlink(download.c_str());  // the open file is all that is needed; nothing is left behind

  framework::HttpGetRequest request{.url = update.archive.url};
  request.https_only = true;
  request.ca_file = settings_.ca_file;
  // Bounds a stall by low speed, where the manifest fetch sets a time limit instead.
  request.low_speed_bytes = 1024;
  request.low_speed_time = settings_.download_stall_time;
  ArchiveFile file(fd);
  const auto outcome = framework::http_get(request, file);
  Status status = success();
  if (file.write_error) {
    status = failure("Failed to save the update archive: " + *file.write_error);
  } else if (file.status != 0 && file.status != 200) {
    status = failure(status_error(update.archive.url, file.status));
  } else if (outcome.error) {
    status = failure("Failed to download " + update.archive.url + ": " + *outcome.error);
  }
  if (status) {
    // Maps from offset 0, so the file position left at the end by the writes does not matter. The
    // block ends, and unmaps, before the descriptor is closed.
    const MappedFile archive(fd);
    if (archive.bytes().empty()) {
      status = failure("The update archive from " + update.archive.url + " is empty");
    } else if (auto verified = verify_minisign(archive.bytes(), update.archive.signature, settings_.public_key);
               !verified) {
      status = failure("The update archive's signature does not hold: " + verified.error());
    } else {
      // Receives the very view that was verified, not a second read.
      status = install_update_archive(layout, update.version, archive.bytes());
    }
  }
  ::close(fd);
  return status;
}

UpdateInstallLock& UpdateInstallLock::process() {
  static UpdateInstallLock lock;
  return lock;
}

// Only callers that find the lock taken are counted: the first leaves waiting_ at 0, a second
// raises it to 1 and lowers it once it holds mutex_.
std::unique_lock<std::mutex> UpdateInstallLock::acquire() {
  std::unique_lock held(mutex_, std::try_to_lock);
  if (held) return held;
  {
    std::lock_guard count(count_mutex_);
    ++waiting_;
  }
  // Blocks with count_mutex_ released, so waiting() can still answer and the holder is not held
  // up.
  held.lock();
  std::lock_guard count(count_mutex_);
  --waiting_;
  return held;
}

int UpdateInstallLock::waiting() const {
  std::lock_guard count(count_mutex_);
  return waiting_;
}

}  // namespace halvi::services
