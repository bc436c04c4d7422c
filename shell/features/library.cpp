/*
 * Answers where the library lies, asks the picker for a new place, and moves the library there.
 * change_vault settles the target folder from the chosen one and refuses an unfit target before it
 * creates anything. It then moves the top-level entries one at a time and saves the new path last,
 * so a failed move leaves the saved location as it was. Entries moved before a failure stay at the
 * target.
 */
#include "features/library.h"

#include "framework/platform.h"
#include "services/library_location.h"
#include "services/path_text.h"

namespace halvi::features {
namespace fs = std::filesystem;
using services::AppConfig;
using services::current_vault_dir;
using services::failure;
using services::kVaultFolderName;
using services::path_text;
using services::success;

namespace {

// Folds only A to Z, whatever the locale; the bytes of other characters must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The last component as a path library would name it: trailing separators and "." ignored, none for
// the root or a path ending in "..".
std::optional<std::string> last_component(const fs::path& path) {
  std::string text = path.native();
  for (;;) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // "/a/b/./" loses its slash, then "/.", and ends as "/a/b"; a bare "/." ends empty and so has
    // no name.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "/.") == 0) {
      text.resize(text.size() - 2);
      continue;
    }
    break;
  }
  const std::string name = fs::path(text).filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  return name;
}

}  // namespace

std::string get_vault_path() { return path_text(current_vault_dir()); }

// Nothing is moved here: the answer is a path that can be given to change_vault, and a cancelled
// picker gives nullopt.
std::optional<std::string> pick_vault_folder(FolderPicker& picker) {
  const auto chosen = picker.pick_folder(kPickVaultTitle);
  if (!chosen) return std::nullopt;
  return path_text(*chosen);
}

Result<bool> change_vault(const std::string& new_path) {
  const fs::path chosen(new_path);
  const auto name = last_component(chosen);
  // A chosen folder that already bears the library's name, in any ASCII case, is used as it is, so
  // picking such a folder does not nest a second one in it.
  fs::path target = (name && equals_ignoring_ascii_case(*name, kVaultFolderName)) ? chosen : chosen / kVaultFolderName;
  target = target.lexically_normal();
  // lexically_normal keeps a trailing slash; parent_path then drops just that slash, so "/a/b/"
  // becomes "/a/b".
  if (target.native().size() > 1 && target.native().back() == '/') target = target.parent_path();

  if (const auto home = framework::home_dir(); home && !services::is_within(target, *home)) {
    return failure("Vault path must be within your home directory");
  }
  const fs::path current = current_vault_dir();
  if (services::same_components(current, target)) return false;
  // Moving the library into a folder of its own would move that folder into itself part-way through.
  if (services::is_within(target, current, true)) {
    return failure("The new library folder can't be inside the current one");
  }

  std::error_code ec;
  // A target folder that already exists is not an error.
  fs::create_directories(target, ec);
  if (ec) return failure("Failed to create destination: " + ec.message());
  const auto entries = services::list_entries(current, ec);
  if (ec) {
    if (entries.empty()) return failure("Failed to read current library location: " + ec.message());
    return failure(ec.message());
  }

  for (const auto& entry : entries) {
    const fs::path raw_name = entry.path().filename();
    const std::string text_name = path_text(raw_name);
    if (text_name == ".DS_Store") continue;
    const fs::path destination = target / raw_name;
    // symlink_status does not follow links, so a dangling link at the destination counts as taken
    // too. A taken name is left alone and the source entry stays in the old folder.
    if (fs::exists(fs::symlink_status(destination, ec))) continue;
    // Within one file system this is the whole move; when it fails, the entry is copied and its
    // source removed only after the copy succeeded.
    fs::rename(entry.path(), destination, ec);
    if (!ec) continue;

    // The entry's own status is read, so a link to a folder is copied as a link and not as the
    // tree it leads to.
    const auto link_status = fs::symlink_status(entry.path(), ec);
    if (fs::is_symlink(link_status)) {
      fs::copy_symlink(entry.path(), destination, ec);
      if (ec) return failure("Failed to copy " + text_name + ": " + ec.message());
      fs::remove(entry.path(), ec);
      if (ec) return failure("Failed to remove old " + text_name + ": " + ec.message());
    } else if (fs::is_directory(link_status)) {
      if (auto copied = services::copy_dir_recursive(entry.path(), destination); !copied)
        return services::Error{copied.error()};
      fs::remove_all(entry.path(), ec);
      if (ec) return failure("Failed to remove old dir " + text_name + ": " + ec.message());
    } else {
      fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing, ec);
      if (ec) return failure("Failed to copy " + text_name + ": " + ec.message());
      fs::remove(entry.path(), ec);
      if (ec) return failure("Failed to remove old " + text_name + ": " + ec.message());
    }
  }

  AppConfig config;
  config.vault_path = path_text(target);
  if (auto saved = services::save_app_config(config); !saved) return services::Error{saved.error()};
  return true;
}

}  // namespace halvi::features
