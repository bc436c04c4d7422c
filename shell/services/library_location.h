// Where the library folder lies: the stored configuration (config.json in the data folder), the
// default folder, and the tree copy that moves of the library fall back on when a rename crosses
// volumes. Start-up's migrations and the library's commands both build on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "services/result.h"

namespace halvi::services {

// The library folder's own name: the default folder, and what a chosen parent folder gets inside it.
inline constexpr const char* kVaultFolderName = "Halvi";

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

// A folder's entries, listed in full before the caller moves any: moving entries while the folder is
// being listed would skip some.
std::vector<std::filesystem::directory_entry> list_entries(const std::filesystem::path& folder, std::error_code& ec);

// Copies a tree; symbolic links are copied as links, never followed, so a link to an ancestor cannot
// make the copy run without end.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace halvi::services
