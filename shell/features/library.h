// Where the library folder lies: the stored configuration, the default folder, moving the library to
// a new location, and the tree copy that moves fall back on when a rename crosses volumes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/result.h"

namespace halvi::features {

using services::Result;
using services::Status;

struct AppConfig {
  std::optional<std::string> vault_path;
};

std::filesystem::path app_config_path();
// A missing, unreadable or invalid file reads as a configuration without `vault_path`.
AppConfig load_app_config();
// Written to a temporary file that is then renamed over config.json, so a crash mid-write never leaves
// a torn file that would silently move the library back to the default.
Status save_app_config(const AppConfig& config);

std::filesystem::path default_vault_dir();
// The saved folder when something exists there or it can be created as a folder, else the default.
std::filesystem::path current_vault_dir();

// Copies a tree; symbolic links are copied as links, never followed, so a link to an ancestor cannot
// make the copy run without end.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// The framework's folder picker; blocks the calling worker until the user has chosen or cancelled.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual std::optional<std::filesystem::path> pick_folder(std::string_view title) = 0;
};

inline constexpr const char* kPickVaultTitle = "Choose where to create the Halvi folder";

std::string get_vault_path();
std::optional<std::string> pick_vault_folder(FolderPicker& picker);
// True when the library was moved and the location saved; false when the target is already the
// library folder.
Result<bool> change_vault(const std::string& new_path);

}  // namespace halvi::features
