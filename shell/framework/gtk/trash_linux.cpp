#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "framework/gtk/gobject.h"
#include "framework/trash.h"

namespace halvi::framework {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxAttempts = 10000;

fs::path home_trash() { return fs::path(g_get_user_data_dir()) / "Trash"; }

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

std::variant<TrashSlot, std::string> reserve_trash_slot(const fs::path& origin,
                                                        const std::function<std::string(unsigned)>& name_for) {
  const fs::path trash = home_trash();
  std::error_code ec;
  fs::create_directories(trash / "files", ec);
  if (!ec) fs::create_directories(trash / "info", ec);
  if (ec) return ec.message();
  fs::permissions(trash, fs::perms::owner_all, ec);

  gtk::GCharPtr escaped(g_uri_escape_string(origin.c_str(), "/", FALSE));
  const std::string record_text =
      "[Trash Info]\nPath=" + std::string(escaped.get()) + "\nDeletionDate=" + deletion_date() + "\n";
  for (unsigned n = 0; n < kMaxAttempts; ++n) {
    const std::string name = name_for(n);
    TrashSlot slot{trash / "files" / name, trash / "info" / (name + ".trashinfo")};
    const int fd = ::open(slot.record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::string(std::strerror(errno));
    }
    // An entry without a record (left by another program) keeps its name too.
    if (fs::exists(fs::symlink_status(slot.destination, ec))) {
      ::close(fd);
      fs::remove(slot.record, ec);
      continue;
    }
    const bool written = write_all(fd, record_text);
    ::close(fd);
    if (!written) {
      const std::string error = std::strerror(errno);
      fs::remove(slot.record, ec);
      return error;
    }
    return slot;
  }
  return std::string("no free name in the Trash");
}

void release_trash_slot(const TrashSlot& slot) {
  std::error_code ignored;
  fs::remove(slot.record, ignored);
}

}  // namespace halvi::framework
