/*
 * Moves files between the legacy folder, the data folder and the library folder in passes that
 * each act only when they find their old layout. The legacy pass comes first; after it, either the
 * mixed library folder is split or the library is moved out of the data folder. The two later
 * passes leave an entry where it is when its name is taken in the target, and copy it when a
 * rename fails. Problems are at most logged as warnings, so the start goes on.
 */
#include "services/migrations.h"

#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "services/library_location.h"
#include "services/path_text.h"

namespace halvi::services {
namespace fs = std::filesystem;

namespace {

// Looks at the entry itself, so a link whose target is gone still counts as present and its name
// as taken.
bool exists_entry(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Follows links, so a link to a folder counts as one; a path that cannot be read does not.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The names are collected before anything moves: renaming while the folder is listed can skip entries.
// An entry that cannot be read while listing ends the list there.
std::optional<std::vector<fs::path>> entry_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename());
  }
  return names;
}

// A link to an empty folder stays, because the status is taken from the link and not from its
// target.
void remove_if_empty(const fs::path& folder) {
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(folder, ignored)) && fs::is_empty(folder, ignored))
    fs::remove(folder, ignored);
}

// Copies an entry whose rename failed and deletes the source once the copy is complete. Links are
// copied as links. Answers whether the copy succeeded; a failed deletion is not a failed copy.
bool copy_then_remove(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  const auto status = fs::symlink_status(source, ec);
  if (fs::is_symlink(status)) {
    fs::copy_symlink(source, destination, ec);
    if (ec) return false;
    fs::remove(source, ec);
    return true;
  }
  if (fs::is_directory(status)) {
    // The source tree goes only after the whole copy succeeded; a copy that stops halfway leaves
    // the source complete.
    if (!copy_dir_recursive(source, destination)) return false;
    fs::remove_all(source, ec);
    return true;
  }
  // With `none`, an existing destination is an error, so nothing is overwritten and the source is
  // kept.
  fs::copy_file(source, destination, fs::copy_options::none, ec);
  if (ec) return false;
  fs::remove(source, ec);
  return true;
}

// Moves each entry of `from` into `to` by rename only, skipping names `to` already has.
void rename_entries_into(const fs::path& from, const fs::path& to) {
  if (const auto names = entry_names(from)) {
    for (const auto& name : *names) {
      if (exists_entry(to / name)) continue;
      std::error_code ignored;
      fs::rename(from / name, to / name, ignored);
    }
  }
}

// A text shorter than the prefix is compared whole and does not match: "halvi" does not start with
// "halvi-".
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Picks the application's own entries out of a folder that also holds the user's content.
// "halvi.db-wal" and "halvi-meta.db" match by prefix; "halvi notes" matches nothing and stays in
// the library.
bool belongs_in_data_folder(std::string_view name) {
  return name == "uploads" || name == "derived-assets" || name == "search-eval" || name == ".embedding-model-version" ||
         starts_with(name, "halvi.db") || starts_with(name, "halvi-") || starts_with(name, "infra.db") ||
         starts_with(name, ".model-cache");
}

// Acts only while the legacy folder has halvi.db and the data folder has none, so once the
// database has moved, later starts skip this pass. It does not create `data_dir`, which must
// already exist.
void migrate_legacy_app_data(const fs::path& data_dir, const std::optional<fs::path>& legacy_dir) {
  if (!legacy_dir || !exists_entry(*legacy_dir / "halvi.db") || exists_entry(data_dir / "halvi.db")) return;
  const fs::path& legacy = *legacy_dir;
  std::cout << "Migrating data from " << quoted(legacy) << " to " << quoted(data_dir) << std::endl;
  // SQLite's -wal file can hold committed changes that are not yet in the main file, so the
  // companions move along with the database.
  for (const char* name : {"halvi.db", "halvi.db-wal", "halvi.db-shm"}) {
    if (!exists_entry(legacy / name)) continue;
    std::error_code ec;
    fs::rename(legacy / name, data_dir / name, ec);
    if (ec) std::cerr << "Warning: failed to migrate " << name << ": " << ec.message() << std::endl;
  }
  if (exists_entry(legacy / "uploads") && !exists_entry(data_dir / "uploads")) {
    std::error_code ignored;
    fs::rename(legacy / "uploads", data_dir / "uploads", ignored);
  }
  const fs::path library = current_vault_dir();
  std::error_code ignored;
  fs::create_directories(library, ignored);
  // Only renames are tried here: an entry that cannot be renamed or whose name is taken stays, and
  // then the legacy library folder stays with it.
  if (is_folder(legacy / "library")) {
    rename_entries_into(legacy / "library", library);
    remove_if_empty(legacy / "library");
  }
}

// Splits a saved library folder that also holds application files. With halvi.db and notes.md in
// it, halvi.db goes to the data folder and notes.md stays. True means that the mixed layout was
// found, even if some entries could not be moved, and keeps migrate_library_folder from running.
bool migrate_library_layout(const fs::path& data_dir) {
  const auto config = load_app_config();
  if (!config.vault_path) return false;
  const fs::path saved(*config.vault_path);
  if (same_components(saved, data_dir)) return false;
  // One of these three entries is enough to mark the folder as mixed; without them the saved
  // folder is taken as plain content.
  if (!exists_entry(saved / "halvi.db") && !exists_entry(saved / "halvi-meta.db") &&
      !exists_entry(saved / "derived-assets")) {
    return false;
  }

  std::cout << "Migrating vault layout: app data " << quoted(saved) << " → " << quoted(data_dir)
            << ", content stays in " << quoted(saved) << std::endl;
  std::error_code ignored;
  fs::create_directories(data_dir, ignored);
  if (const auto names = entry_names(saved)) {
    for (const auto& name : *names) {
      const std::string text = path_text(name);
      if (!belongs_in_data_folder(text) || exists_entry(data_dir / name)) continue;
      std::error_code ec;
      fs::rename(saved / name, data_dir / name, ec);
      if (!ec) continue;
      // The warning gives the cause of the failed rename and comes before the copy is tried, so it
      // appears even when the copy then succeeds.
      std::cerr << "Warning: failed to migrate " << text << ": " << ec.message() << std::endl;
      (void)copy_then_remove(saved / name, data_dir / name);
    }
  }
  // Older layouts nested the content one level down in `library`.
  if (is_folder(saved / "library")) {
    // library/a.md becomes a.md one level up, unless that name exists there; then it stays, and so
    // does the nested folder.
    rename_entries_into(saved / "library", saved);
    remove_if_empty(saved / "library");
  }
  return true;
}

// Moves the library from the data folder to the default place, for example from
// /home/u/.halvi/library to /home/u/Documents/Halvi.
void migrate_library_folder(const fs::path& data_dir) {
  const fs::path old_folder = data_dir / "library";
  if (!is_folder(old_folder)) return;
  const fs::path destination = default_vault_dir();
  // Without HOME the default library folder is this very folder: it is already where it belongs, and
  // moving it onto itself would repeat at every start.
  if (is_within(destination, old_folder, true)) return;

  std::cout << "Migrating library from " << quoted(old_folder) << " → " << quoted(destination) << std::endl;
  std::error_code ignored;
  fs::create_directories(destination, ignored);
  bool failed = false;
  if (const auto names = entry_names(old_folder)) {
    for (const auto& name : *names) {
      // A taken name is not a failure: the entry stays in the old folder, which is then not empty
      // and is looked at again at the next start.
      if (exists_entry(destination / name)) continue;
      std::error_code ec;
      fs::rename(old_folder / name, destination / name, ec);
      if (ec && !copy_then_remove(old_folder / name, destination / name)) failed = true;
    }
  }
  // After a failure the configuration is not written and the old folder stays, so the next start
  // tries the remaining entries again.
  if (failed) {
    std::cerr << "Warning: some library files could not be moved to " << quoted(destination) << ", keeping "
              << quoted(old_folder) << std::endl;
    return;
  }
  remove_if_empty(old_folder);
  AppConfig config;
  config.vault_path = path_text(destination);
  (void)save_app_config(config);
}

}  // namespace

// Must run before a server opens the databases, since they are moved here, and before the caller
// resolves the library folder, since the last pass can store a new vault_path.
void run_data_migrations(const fs::path& data_dir, const std::optional<fs::path>& legacy_data_dir) {
  migrate_legacy_app_data(data_dir, legacy_data_dir);
  if (!migrate_library_layout(data_dir)) migrate_library_folder(data_dir);
}

}  // namespace halvi::services
