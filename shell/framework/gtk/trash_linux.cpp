/*
 * Reserves names in the user's home Trash and hands files on other volumes to GIO. A reservation
 * creates the `.trashinfo` record first, and that record holds the name while the entry itself has
 * yet to be put at the slot's destination. Releasing a slot deletes only the record. Errors come
 * back as text, and nothing is kept between calls except what is on disk.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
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

std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// A single write may take only part of the text, so it goes on from `written`; a signal that
// interrupts it before any byte is written only causes another try.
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

fs::path home_trash_folder() { return fs::path(g_get_user_data_dir()) / "Trash"; }

// `name_for` gets 0, 1, 2 and so on, and has to give a different name for each, or a taken name is
// tried until the attempts run out.
std::variant<TrashSlot, std::string> reserve_trash_slot(const fs::path& origin,
                                                        const std::function<std::string(unsigned)>& name_for) {
  const fs::path trash = home_trash_folder();
  std::error_code ec;
  fs::create_directories(trash / "files", ec);
  if (!ec) fs::create_directories(trash / "info", ec);
  if (ec) return ec.message();
  // Narrows the folder to its owner; a failure here does not stop the reservation.
  fs::permissions(trash, fs::perms::owner_all, ec);

  // Slashes stay as they are and other reserved or non-ASCII bytes are percent-encoded: `/home/a
  // b` becomes `/home/a%20b`.
  gtk::GCharPtr escaped(g_uri_escape_string(origin.c_str(), "/", FALSE));
  const std::string record_text =
      "[Trash Info]\nPath=" + std::string(escaped.get()) + "\nDeletionDate=" + deletion_date() + "\n";
  for (unsigned n = 0; n < kMaxAttempts; ++n) {
    const std::string name = name_for(n);
    TrashSlot slot{trash / "files" / name, trash / "info" / (name + ".trashinfo")};
    // O_EXCL makes the check and the creation one step, so two programs cannot both claim the same
    // name.
    const int fd = ::open(slot.record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::string(std::strerror(errno));
    }
    // An entry without a record (left by another program) keeps its name too.
    if (fs::exists(fs::symlink_status(slot.destination, ec))) {
      ::close(fd);
      // Gives the claim back before the next name, or a record without an entry would stay behind.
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

bool on_home_trash_volume(const fs::path& entry) {
  struct stat entry_info {};
  struct stat trash_info {};
  // lstat looks at a symbolic link itself, not at its target, which may be on another volume.
  if (::lstat(entry.c_str(), &entry_info) != 0) return false;
  // The Trash may not exist yet; its parent decides where it will be.
  const fs::path trash = home_trash_folder();
  if (::stat(trash.c_str(), &trash_info) != 0 && ::stat(trash.parent_path().c_str(), &trash_info) != 0) return false;
  return entry_info.st_dev == trash_info.st_dev;
}

std::optional<std::string> trash_on_own_volume(const fs::path& entry) {
  gtk::GObjectRef<GFile> file(g_file_new_for_path(entry.c_str()));
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return std::nullopt;
  std::string text = error != nullptr ? error->message : "the trash refused it";
  g_clear_error(&error);
  return text;
}

}  // namespace halvi::framework
