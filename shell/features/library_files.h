// Commands on files for the web UI: showing and opening library files, which the page names by
// their path inside the library folder, and moving dropped source files to the Trash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/trash.h"
#include "services/result.h"

namespace halvi::features {

// The library file a page names, resolved inside the first library root that holds it (see
// library_roots). A path that is absolute, has a ".." part, or leads out of its root through a link
// is refused; the answer is the resolved (canonical) path, so what is shown or opened is what was
// checked.
services::Result<std::filesystem::path> resolve_library_path(const std::string& library_path);

// Where library files are looked for, in order: $HALVI_LIBRARY_DIR, the saved library folder, the
// default one, $HALVI_DATA_DIR/library, and the development layouts under the working folder.
std::vector<std::filesystem::path> library_roots();

// The desktop's file services, waited for on the calling worker; tests give their own. Each answers
// nullopt once the file was shown or opened, else the system's error text.
struct FileDesktop {
  std::function<std::optional<std::string>(const std::filesystem::path&)> reveal;
  std::function<std::optional<std::string>(const std::filesystem::path&)> open;
};
FileDesktop system_file_desktop();

services::Status reveal_library_file(const std::string& library_path,
                                     const FileDesktop& desktop = system_file_desktop());
services::Status open_library_file(const std::string& library_path, const FileDesktop& desktop = system_file_desktop());

// The folders no drop may send to the Trash, as canonical paths where they exist.
struct ProtectedFolders {
  std::filesystem::path home;
  std::filesystem::path trash;
  std::filesystem::path data_folder;
  std::filesystem::path library_root;
  std::filesystem::path web_cache;    // the main web view's cache
  std::filesystem::path web_storage;  // its local storage and the rest of its website data
};
ProtectedFolders protected_folders(const std::filesystem::path& home);

// Why the entry at `canonical` must not go to the Trash, or nullopt: the home folder, the Trash and
// what is in it, the data folder and what is in it, the library folder, the web view's cache and
// storage and what is in them, and any folder holding one of those. `shown` is the path as the page gave it.
std::optional<std::string> trash_refusal(const std::filesystem::path& canonical, const std::string& shown,
                                         const ProtectedFolders& folders);

// Where trashed entries go; tests give their own. Entries on the home Trash's file system are
// renamed into it under names of our own; others go to the trash of their own volume, and only when
// that volume has none are they copied into the home Trash.
struct Trash {
  std::function<std::variant<framework::TrashSlot, std::string>(const std::filesystem::path& origin,
                                                                const std::function<std::string(unsigned)>& name_for)>
      reserve;
  std::function<void(const framework::TrashSlot&)> release;
  std::function<bool(const std::filesystem::path& entry)> on_home_volume;
  std::function<std::optional<std::string>(const std::filesystem::path& entry)> trash_on_own_volume;
};
Trash system_trash();

// The name for the n-th try: the name itself, then "report 1.pdf", "report 2.pdf"; the extension is
// what follows the last full stop, but a name whose only full stop leads it (".profile") has none.
std::string counted_name(const std::string& name, unsigned n);

// Moves each existing path, which must lie inside the home folder and pass trash_refusal, to the
// Trash in order; answers how many were moved. The first refused or failed path ends the command
// with its error: the entries moved before it stay in the Trash and the paths after it are left
// where they are. `folders` defaults to protected_folders of HOME.
services::Result<std::uint32_t> trash_files(const std::vector<std::string>& paths, const Trash& trash = system_trash(),
                                            const std::optional<ProtectedFolders>& folders = std::nullopt);

}  // namespace halvi::features
