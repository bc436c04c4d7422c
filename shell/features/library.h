// The library's commands: its folder's path, the folder picker, and moving the library to a new
// location. Where the folder lies is services/library_location's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/result.h"

namespace halvi::features {

using services::Result;
using services::Status;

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
