/*
 * Turns library paths named by the page into real files for the desktop to show or open, and moves
 * dropped files to the Trash. Showing and opening both pass through resolve_library_path, which
 * settles the root and checks that the file lies in it. trash_files takes its paths in order
 * through trash_entry, which checks the canonical path against the home folder and the protected
 * folders before it moves anything. The desktop and the Trash are reached through structs of
 * functions, so a caller can replace them. The system desktop calls block the calling thread until
 * the main thread's launch has answered.
 */
#include "features/library_files.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>

#include "config/identity.h"
#include "framework/desktop.h"
#include "framework/main_thread.h"
#include "framework/platform.h"
#include "services/data_folder.h"
#include "services/library_location.h"
#include "services/path_text.h"

namespace halvi::features {
namespace fs = std::filesystem;
using services::failure;
using services::quoted;

namespace {

std::optional<fs::path> environment_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;  // an empty one would mean the working folder
  return fs::path(value);
}

// The desktop's launches run on the main thread; the worker that asked waits for their outcome.
std::optional<std::string> on_main_and_wait(std::function<void(framework::LaunchDone)> start) {
  // A promise can only be moved; sharing it lets the lambdas that hold it be copied.
  auto outcome = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = outcome->get_future();
  framework::run_on_main([start = std::move(start), outcome] {
    start([outcome](std::optional<std::string> error) { outcome->set_value(std::move(error)); });
  });
  // The start function must call its callback exactly once. A second set_value would throw, and
  // with no call this wait would not end, because the promise is still held here.
  return answer.get();
}

fs::path canonical_or_as_named(const fs::path& path) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and normalises the rest, so a
  // folder not yet created still gets a form that can be compared.
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path.lexically_normal() : resolved;
}

// A folder the platform cannot name (no HOME) protects nothing.
fs::path named_or_none(const std::optional<fs::path>& folder) {
  return folder ? canonical_or_as_named(*folder) : fs::path();
}

// A rename cannot cross file systems; the entry is then copied over and the source deleted.
services::Status move_entry(const fs::path& source, const fs::path& destination, const std::string& text) {
  std::error_code ec;
  fs::rename(source, destination, ec);
  if (!ec) return services::success();
  if (fs::is_directory(source, ec)) {
    if (auto copied = services::copy_dir_recursive(source, destination); !copied)
      return services::Error{copied.error()};
    // Reached only after the whole tree was copied, so a failed copy leaves the source in place.
    fs::remove_all(source, ec);
    if (ec) return failure("Failed to trash dir " + services::quoted(fs::path(text)) + ": " + ec.message());
    return services::success();
  }
  // With the default options copy_file fails on an existing destination instead of overwriting it.
  // The source is removed only after a good copy, and the one error code then reports whichever
  // step failed.
  fs::copy_file(source, destination, ec);
  if (!ec) fs::remove(source, ec);
  if (ec) return failure("Failed to trash " + services::quoted(fs::path(text)) + ": " + ec.message());
  return services::success();
}

}  // namespace

// The list is built afresh on each call, so a newly saved location counts at once. These are
// candidates in order of precedence, and none is checked for existence here.
std::vector<fs::path> library_roots() {
  std::vector<fs::path> roots;
  if (auto folder = environment_folder("HALVI_LIBRARY_DIR")) roots.push_back(*folder);
  if (auto saved = services::load_app_config().vault_path; saved && !saved->empty()) roots.emplace_back(*saved);
  roots.push_back(services::default_vault_dir());
  if (auto data = environment_folder("HALVI_DATA_DIR")) roots.push_back(*data / "library");
  std::error_code ec;
  // This fails when the working folder has been deleted; the development layouts are then left
  // out.
  const fs::path working = fs::current_path(ec);
  if (!ec) {
    roots.push_back(working / ".data" / "library");
    roots.push_back(working / ".data");
    // From "/w/app" this adds "/w/.data/library". The root folder is its own parent, so there it
    // would only repeat an earlier entry.
    if (working.has_relative_path()) roots.push_back(working.parent_path() / ".data" / "library");
  }
  return roots;
}

services::Result<fs::path> resolve_library_path(const std::string& library_path) {
  const std::string not_found = "File not found: " + library_path;
  // The system's calls end a path at the first NUL, so the name they used would be shorter than
  // the one checked here.
  if (library_path.find('\0') != std::string::npos) return failure(not_found);
  const fs::path relative(library_path);
  // The root, where there is one, is the first part, so it decides before any "..".
  if (relative.has_root_directory()) return failure("Absolute paths not allowed for library paths");
  // Whole parts are compared, so "notes..txt" passes while "a/../b" is refused, even though it
  // would stay inside the root.
  for (const auto& part : relative) {
    if (part == "..") return failure("Path traversal detected: '..' not allowed in library paths");
  }
  for (const fs::path& root : library_roots()) {
    const fs::path joined = root / relative;
    std::error_code ec;
    // An entry that cannot be examined counts as absent, and the next root is tried.
    if (!fs::exists(joined, ec)) continue;
    // The first root that has the entry decides, even when the entry leads out of it.
    const fs::path real_root = fs::canonical(root, ec);
    if (ec) return failure(not_found);
    // Both sides are resolved before they are compared. A link "/lib/a" to "/other/x" resolves
    // outside "/lib" and is refused, while a root that is itself reached through a link still
    // holds its own files.
    const fs::path real = fs::canonical(joined, ec);
    if (ec) return failure(not_found);  // gone since it was seen
    if (!services::is_within(real, real_root)) return failure("Path escapes library directory");
    return real;
  }
  return failure(not_found);
}

FileDesktop system_file_desktop() {
  return FileDesktop{
      [](const fs::path& entry) {
        return on_main_and_wait(
            [entry](framework::LaunchDone done) { framework::reveal_in_file_manager(entry, std::move(done)); });
      },
      [](const fs::path& entry) {
        // The URI is built on the calling worker; only the launch goes to the main thread.
        return on_main_and_wait([uri = framework::file_uri(entry)](framework::LaunchDone done) {
          framework::open_with_default_application(uri, std::move(done));
        });
      },
  };
}

services::Status reveal_library_file(const std::string& library_path, const FileDesktop& desktop) {
  const auto entry = resolve_library_path(library_path);
  if (!entry) return services::Error{entry.error()};
  // The optional carries the error, so a value here means failure and nullopt means the file was
  // shown.
  if (auto error = desktop.reveal(entry.value())) return failure("Failed to reveal file: " + *error);
  return services::success();
}

services::Status open_library_file(const std::string& library_path, const FileDesktop& desktop) {
  const auto entry = resolve_library_path(library_path);
  if (!entry) return services::Error{entry.error()};
  if (auto error = desktop.open(entry.value())) return failure("Failed to open file: " + *error);
  return services::success();
}

// The values are given by position and must keep the order of the fields in ProtectedFolders. The
// library folder is the one in use now, not every root that is searched.
ProtectedFolders protected_folders(const fs::path& home) {
  return ProtectedFolders{canonical_or_as_named(home),
                          canonical_or_as_named(framework::home_trash_folder()),
                          canonical_or_as_named(services::halvi_home_dir()),
                          canonical_or_as_named(services::current_vault_dir()),
                          named_or_none(framework::platform_cache_dir(config::kIdentifier)),
                          named_or_none(framework::platform_website_data_dir(config::kIdentifier))};
}

// Expects a canonical path, since the comparisons follow no links; `shown` only goes into the
// message. Home is compared for equality alone, because trash_entry has already refused what lies
// outside it.
std::optional<std::string> trash_refusal(const fs::path& canonical, const std::string& shown,
                                         const ProtectedFolders& folders) {
  const std::string named = quoted(fs::path(shown));
  if (services::same_components(canonical, folders.home)) return "Cannot trash the home folder: " + named;
  // contents_too separates folders closed throughout from the library, whose files may be trashed.
  // With the library at "/h/d/L", this row refuses "/h/d/L" and its holder "/h/d" but lets
  // "/h/d/L/a.pdf" through; another row may still refuse that file.
  const struct {
    const fs::path& folder;
    bool contents_too;
    const char* name;
  } kept[] = {
      {folders.trash, true, "the Trash"},
      {folders.data_folder, true, "Halvi's data folder"},
      {folders.library_root, false, "the library folder"},
      {folders.web_cache, true, "the web view's cache"},
      {folders.web_storage, true, "the web view's storage"},
  };
  for (const auto& k : kept) {
    // An empty path stands for a folder the platform could not name and must not take part in the
    // comparisons.
    if (k.folder.empty()) continue;
    if (services::same_components(canonical, k.folder)) return "Cannot trash " + std::string(k.name) + ": " + named;
    if (k.contents_too && services::is_within(canonical, k.folder))
      return "Cannot trash what is in " + std::string(k.name) + ": " + named;
    if (services::is_within(k.folder, canonical))
      return "Cannot trash a folder that holds " + std::string(k.name) + ": " + named;
  }
  return std::nullopt;
}

Trash system_trash() {
  return Trash{framework::reserve_trash_slot, framework::release_trash_slot, framework::on_home_trash_volume,
               framework::trash_on_own_volume};
}

// Only the last full stop splits the name: "a.tar.gz" with 2 gives "a.tar 2.gz", "notes" with 1
// gives "notes 1", and ".profile" with 1 gives ".profile 1".
std::string counted_name(const std::string& name, unsigned n) {
  if (n == 0) return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + " " + std::to_string(n);
  return name.substr(0, dot) + " " + std::to_string(n) + name.substr(dot);
}

namespace {

// Sends one existing entry of the home folder to the Trash, unless it is refused.
services::Status trash_entry(const std::string& text, const fs::path& home, const ProtectedFolders& kept,
                             const Trash& trash) {
  const fs::path path(text);
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return failure("Failed to resolve path " + quoted(path) + ": " + ec.message());
  // The canonical form is tested, so a link inside the home folder cannot reach outside it.
  if (!services::is_within(canonical, home)) {
    return failure("Cannot trash files outside home directory: " + quoted(path));
  }
  if (auto refusal = trash_refusal(canonical, text, kept)) return failure(*refusal);
  // From here on the path as named is used, not the canonical one, so renaming a dropped link
  // moves the link itself and not the file it leads to.
  fs::path normal = path.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();  // "folder/" names the folder
  const std::string name = normal.filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/") return failure("No filename for " + text);

  // Another volume's own trash keeps the entry on its disk; copying it home is the last resort.
  if (trash.on_home_volume && trash.trash_on_own_volume && !trash.on_home_volume(normal) &&
      !trash.trash_on_own_volume(normal)) {
    // A nullopt from trash_on_own_volume means that volume took the entry, so no slot is reserved;
    // an error text leads on to the home Trash below.
    return services::success();
  }
  const fs::path origin = fs::absolute(normal, ec);
  // For "a.pdf" the callback gives "a.pdf" for 0 and "a 1.pdf" for 1. It holds `name` by reference
  // and is valid only during this call.
  auto slot = trash.reserve(origin, [&name](unsigned n) { return counted_name(name, n); });
  if (auto* error = std::get_if<std::string>(&slot)) return failure("Failed to trash " + quoted(path) + ": " + *error);
  const auto& reserved = std::get<framework::TrashSlot>(slot);
  if (auto done = move_entry(normal, reserved.destination, text); !done) {
    // A failed move gives the reservation back; after a successful one the slot is kept for the
    // entry.
    trash.release(reserved);
    return done;
  }
  return services::success();
}

}  // namespace

services::Result<std::uint32_t> trash_files(const std::vector<std::string>& paths, const Trash& trash,
                                            const std::optional<ProtectedFolders>& folders) {
  std::uint32_t moved = 0;
  // When the caller gave no folders they are worked out once, at the first path that exists, and
  // used for the rest of the command.
  std::optional<ProtectedFolders> kept = folders;
  for (const auto& text : paths) {
    std::error_code ec;
    if (!fs::exists(fs::path(text), ec)) continue;  // gone already: neither moved nor an error

    // Asked only for a path that exists, so a list whose files are all gone answers 0 even without
    // a home folder.
    const auto home = framework::home_dir();
    if (!home) return failure("HOME environment variable not set");
    if (!kept) kept = protected_folders(*home);
    // The first error ends the drop: what came before stays in the Trash, nothing after is moved.
    if (auto done = trash_entry(text, *home, *kept, trash); !done) return failure(done.error());
    // Counts successful moves alone: of three paths whose second is gone already, the answer is 2.
    ++moved;
  }
  return moved;
}

}  // namespace halvi::features
