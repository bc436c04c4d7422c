#include "features/library_files.h"

#include <cstdlib>
#include <system_error>

#include "framework/platform.h"
#include "services/library_location.h"
#include "services/path_text.h"

namespace halvi::features {
namespace fs = std::filesystem;
using services::failure;
using services::quoted;

Trash system_trash() {
  return Trash{framework::reserve_trash_slot, framework::release_trash_slot, framework::on_home_trash_volume,
               framework::trash_on_own_volume};
}

std::string counted_name(const std::string& name, unsigned n) {
  if (n == 0) return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + " " + std::to_string(n);
  return name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot);
}

namespace {

// A rename cannot cross file systems; the entry is then copied over and the source deleted.
services::Status move_entry(const fs::path& source, const fs::path& destination, const std::string& text) {
  std::error_code ec;
  fs::rename(source, destination, ec);
  if (!ec) return services::success();
  if (fs::is_directory(source, ec)) {
    if (auto copied = services::copy_dir_recursive(source, destination); !copied)
      return services::Error{copied.error()};
    fs::remove_all(source, ec);
    if (ec) return failure("Failed to trash dir " + services::quoted(fs::path(text)) + ": " + ec.message());
    return services::success();
  }
  fs::copy_file(source, destination, ec);
  if (!ec) fs::remove(source, ec);
  if (ec) return failure("Failed to trash " + services::quoted(fs::path(text)) + ": " + ec.message());
  return services::success();
}

}  // namespace

services::Result<std::uint32_t> trash_files(const std::vector<std::string>& paths, const Trash& trash) {
  std::uint32_t moved = 0;
  for (const auto& text : paths) {
    const fs::path path(text);
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;  // gone already: neither moved nor an error

    const auto home = framework::home_dir();
    if (!home) return failure("HOME environment variable not set");
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return failure("Failed to resolve path " + quoted(path) + ": " + ec.message());
    // The canonical form is tested, so a link inside the home folder cannot reach outside it.
    if (!services::is_within(canonical, *home)) {
      return failure("Cannot trash files outside home directory: " + quoted(path));
    }
    fs::path normal = path.lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();  // "folder/" names the folder
    const std::string name = normal.filename().native();
    if (name.empty() || name == "." || name == ".." || name == "/") return failure("No filename for " + text);

    // Another volume's own trash keeps the entry on its disk; copying it home is the last resort.
    if (trash.on_home_volume && trash.trash_on_own_volume && !trash.on_home_volume(normal) &&
        !trash.trash_on_own_volume(normal)) {
      ++moved;
      continue;
    }
    const fs::path origin = fs::absolute(normal, ec);
    auto slot = trash.reserve(origin, [&name](unsigned n) { return counted_name(name, n); });
    if (auto* error = std::get_if<std::string>(&slot))
      return failure("Failed to trash " + quoted(path) + ": " + *error);
    const auto& reserved = std::get<framework::TrashSlot>(slot);
    if (auto done = move_entry(normal, reserved.destination, text); !done) {
      trash.release(reserved);
      return services::Error{done.error()};
    }
    ++moved;
  }
  return moved;
}

}  // namespace halvi::features
