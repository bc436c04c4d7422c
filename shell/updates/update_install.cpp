#include "updates/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "services/path_text.h"

namespace halvi::services {
namespace fs = std::filesystem;
namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// A relative path without "..": "./halvi" and "resources/" (as tar writes them) are fine.
bool is_contained(const fs::path& path) {
  if (path.empty() || path.is_absolute()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

// Where a link at `link` (relative to the archive's root) would lead, without following anything.
bool link_stays_inside(const fs::path& link, std::string_view target) {
  const fs::path to(target);
  if (target.empty() || to.is_absolute()) return false;
  const auto resolved = (link.parent_path() / to).lexically_normal();
  return resolved.empty() || *resolved.begin() != "..";
}

// Whether the link at `link` (relative to `root`) resolves inside `root` the way the kernel resolves
// it: links met on the way are followed where they stand, so a chain of links each of which looks
// contained cannot climb out. A missing part counts as a folder, so "missing/../.." is judged as
// it would be once something makes that folder.
bool resolves_inside(const fs::path& root, const fs::path& link) {
  constexpr int kMaxLinks = 40;  // the kernel's own limit
  int followed = 0;
  std::vector<fs::path> at;  // the real folders walked so far, below root
  const std::function<bool(const fs::path&)> walk = [&](const fs::path& target) {
    if (target.is_absolute()) return false;
    for (const auto& part : target) {
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (at.empty()) return false;
        at.pop_back();
        continue;
      }
      fs::path here = root;
      for (const auto& folder : at) here /= folder;
      std::error_code error;
      if (!fs::is_symlink(fs::symlink_status(here / part, error))) {
        at.push_back(part);
        continue;
      }
      if (++followed > kMaxLinks) return false;
      const fs::path next = fs::read_symlink(here / part, error);
      if (error || !walk(next)) return false;
    }
    return true;
  };
  for (const auto& folder : link.parent_path()) at.push_back(folder);
  return walk(fs::read_symlink(root / link));
}

Status write_file(archive* reader, const fs::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0755);
  if (fd < 0) return failure("Failed to write " + path_text(path) + ": " + std::strerror(errno));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  Status status = success();
  for (;;) {
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) break;
    if (read != ARCHIVE_OK) {
      status = failure(std::string("The update archive is damaged: ") + archive_error_string(reader));
      break;
    }
    if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) {
      status = failure("Failed to write " + path_text(path) + ": " + std::strerror(errno));
      break;
    }
  }
  if (status && ::fsync(fd) != 0) status = failure("Failed to write " + path_text(path) + ": " + std::strerror(errno));
  ::close(fd);
  return status;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A fresh folder beside `where`'s other entries, named after `stem`.
Result<fs::path> make_temporary_folder(const fs::path& where, std::string_view stem) {
  std::string pattern = (where / (std::string(stem) + "-XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return failure("Cannot install into " + path_text(where) + ": " + std::strerror(errno));
  }
  return fs::path(pattern);
}

}  // namespace

Status unpack_update_archive(std::string_view bytes, const fs::path& destination) {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_filter_zstd(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return failure(std::string("The update archive cannot be read: ") + archive_error_string(reader.get()));
  }
  std::map<fs::path, std::string> links;  // and each one's name in the archive
  bool any_entry = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) {
      return failure(std::string("The update archive is damaged: ") + archive_error_string(reader.get()));
    }
    const char* name = archive_entry_pathname(entry);
    fs::path relative = fs::path(name ? name : "").lexically_normal();
    if (!relative.empty() && relative.filename().empty()) relative = relative.parent_path();  // "resources/"
    if (relative == "." || relative.empty()) continue;                                        // the root folder itself
    const auto refuse = [&](std::string_view why) {
      return failure("The update archive's entry \"" + std::string(name ? name : "") +
                     "\" is refused: " + std::string(why));
    };
    if (!is_contained(fs::path(name ? name : ""))) return refuse("its path leaves the archive");
    for (fs::path prefix; const auto& part : relative.parent_path()) {
      prefix /= part;
      if (links.contains(prefix)) return refuse("its path passes through a link");
    }
    const fs::path target = destination / relative;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return failure("Failed to write " + path_text(target.parent_path()) + ": " + error.message());
    if (archive_entry_hardlink(entry) != nullptr) return refuse("hard links are not installed");
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        fs::create_directory(target, error);
        if (error) return failure("Failed to write " + path_text(target) + ": " + error.message());
        break;
      case AE_IFREG:
        if (auto written = write_file(reader.get(), target, archive_entry_perm(entry)); !written) return written;
        break;
      case AE_IFLNK: {
        const char* to = archive_entry_symlink(entry);
        if (to == nullptr || !link_stays_inside(relative, to)) return refuse("its link points out of the archive");
        if (::symlink(to, target.c_str()) != 0) {
          return failure("Failed to write " + path_text(target) + ": " + std::strerror(errno));
        }
        links.emplace(relative, name ? name : "");
        break;
      }
      default:
        return refuse("only files, folders and links are installed");
    }
    any_entry = true;
  }
  if (!any_entry) return failure("The update archive is empty");
  // Each link alone looked contained; followed through the others as the tree now stands, so must
  // the whole chain.
  for (const auto& [link, name] : links) {
    if (!resolves_inside(destination, link)) {
      return failure("The update archive's entry \"" + name + "\" is refused: its link points out of the archive");
    }
  }
  return success();
}

Status install_update_archive(const framework::InstallLayout& layout, std::string_view version,
                              std::string_view archive) {
  if (version.empty() || version == "." || version == ".." || version.find('/') != std::string_view::npos) {
    return failure("Not an installable version: \"" + std::string(version) + "\"");
  }
  // The same release found again by a later pass, while this process still runs the older one.
  const fs::path installed = layout.versions() / std::string(version);
  std::error_code error;
  if (fs::exists(installed, error) && fs::canonical(layout.current(), error) == fs::canonical(installed, error)) {
    return success();
  }
  auto staging = make_temporary_folder(layout.versions(), ".incoming");
  if (!staging) return failure(staging.error());
  const fs::path folder = staging.value();
  const auto discard = [&](Status status) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
  };

  if (auto unpacked = unpack_update_archive(archive, folder); !unpacked) return discard(unpacked);
  const auto holds = trimmed(read_text(folder / "VERSION"));
  if (holds != version) {
    return discard(failure("The update archive holds version \"" + holds + "\", not \"" + std::string(version) + "\""));
  }
  const auto executable = folder / layout.executable_name;
  if (!fs::is_regular_file(fs::symlink_status(executable, error)) || ::access(executable.c_str(), X_OK) != 0) {
    return discard(failure("The update archive has no executable " + path_text(layout.executable_name)));
  }

  // A folder of this version left by an earlier install that `current` does not name gives way.
  fs::remove_all(installed, error);
  fs::rename(folder, installed, error);
  if (error) return discard(failure("Failed to install " + path_text(installed) + ": " + error.message()));

  // `current` changes in one rename, so a start at any moment finds the old version or the new one.
  const auto link_name = layout.prefix / (".current-" + std::string(version));
  fs::remove(link_name, error);
  fs::create_directory_symlink(fs::path("versions") / std::string(version), link_name, error);
  if (!error) fs::rename(link_name, layout.current(), error);
  if (error) {
    const auto message = error.message();
    fs::remove(link_name, error);
    return failure("Failed to switch " + path_text(layout.current()) + ": " + message);
  }
  return success();
}

}  // namespace halvi::services
