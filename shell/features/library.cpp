#include "features/library.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "framework/text.h"
#include "services/data_folder.h"
#include "services/path_text.h"

namespace halvi::features {
namespace fs = std::filesystem;
using services::failure;
using services::path_text;
using services::quoted;
using services::success;

namespace {

constexpr const char* kVaultFolderName = "Halvi";

std::optional<fs::path> home_from_env() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !framework::is_valid_utf8(home)) return std::nullopt;
  return fs::path(home);
}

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

// Answers the names first: moving entries while the folder is being listed would skip some.
std::vector<fs::directory_entry> list_entries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return entries;
    entries.push_back(*it);
  }
  return entries;
}

Status copy_link(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::copy_symlink(source, destination, ec);
  if (ec) return failure("Failed to copy " + quoted(source) + ": " + ec.message());
  return success();
}

}  // namespace

fs::path app_config_path() { return services::halvi_home_dir() / "config.json"; }

AppConfig load_app_config() {
  AppConfig config;
  std::ifstream in(app_config_path(), std::ios::binary);
  if (!in) return config;
  std::ostringstream text;
  text << in.rdbuf();
  bool duplicate = false;
  int vault_keys = 0;
  // A second vault_path makes the file invalid rather than letting the last one win.
  const auto parsed = nlohmann::json::parse(
      text.str(),
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed_key) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed_key == "vault_path") {
          duplicate = ++vault_keys > 1;
        }
        return true;
      },
      false);
  if (duplicate || parsed.is_discarded() || !parsed.is_object()) return config;
  const auto found = parsed.find("vault_path");
  if (found == parsed.end() || found->is_null()) return config;
  if (!found->is_string()) return config;
  config.vault_path = found->get<std::string>();
  return config;
}

Status save_app_config(const AppConfig& config) {
  const fs::path path = app_config_path();
  std::error_code ec;
  fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  if (ec) return failure("Failed to create config dir: " + ec.message());

  nlohmann::json object = nlohmann::json::object();
  if (config.vault_path) object["vault_path"] = *config.vault_path;
  const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);

  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      return failure("Failed to write config: " + std::string(std::strerror(errno)));
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return failure("Failed to write config: " + ec.message());
  }
  return success();
}

fs::path default_vault_dir() {
  if (const auto home = home_from_env()) return *home / "Documents" / kVaultFolderName;
  return services::halvi_home_dir() / "library";
}

fs::path current_vault_dir() {
  const AppConfig config = load_app_config();
  if (config.vault_path) {
    const fs::path saved(*config.vault_path);
    std::error_code ec;
    const auto status = fs::status(saved, ec);
    // A vault_path naming a file would stop every start at the library step, so only a folder counts.
    if (fs::is_directory(status)) return saved;
    if (!fs::exists(status)) {
      fs::create_directories(saved, ec);
      if (!ec && fs::is_directory(saved, ec)) return saved;
    }
  }
  return default_vault_dir();
}

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  if (services::is_within(destination, source, true)) {
    return failure("Failed to create dir " + quoted(destination) + ": it lies inside " + quoted(source));
  }
  fs::create_directories(destination, ec);
  if (ec) return failure("Failed to create dir " + quoted(destination) + ": " + ec.message());
  const auto entries = list_entries(source, ec);
  if (ec) {
    if (entries.empty()) return failure("Failed to read dir " + quoted(source) + ": " + ec.message());
    return failure(ec.message());
  }
  for (const auto& entry : entries) {
    const fs::path target = destination / entry.path().filename();
    const auto link_status = entry.symlink_status(ec);
    if (fs::is_symlink(link_status)) {
      if (auto copied = copy_link(entry.path(), target); !copied) return copied;
      continue;
    }
    if (fs::is_directory(link_status)) {
      if (auto copied = copy_dir_recursive(entry.path(), target); !copied) return copied;
      continue;
    }
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
    if (ec) return failure("Failed to copy " + quoted(entry.path()) + ": " + ec.message());
  }
  return success();
}

std::string get_vault_path() { return path_text(current_vault_dir()); }

std::optional<std::string> pick_vault_folder(FolderPicker& picker) {
  const auto chosen = picker.pick_folder(kPickVaultTitle);
  if (!chosen) return std::nullopt;
  return path_text(*chosen);
}

Result<bool> change_vault(const std::string& new_path) {
  const fs::path chosen(new_path);
  const auto name = last_component(chosen);
  fs::path target = (name && equals_ignoring_ascii_case(*name, kVaultFolderName)) ? chosen : chosen / kVaultFolderName;
  target = target.lexically_normal();
  if (target.native().size() > 1 && target.native().back() == '/') target = target.parent_path();

  if (const auto home = home_from_env(); home && !services::is_within(target, *home)) {
    return failure("Vault path must be within your home directory");
  }
  const fs::path current = current_vault_dir();
  if (services::same_components(current, target)) return false;
  // Moving the library into a folder of its own would move that folder into itself part-way through.
  if (services::is_within(target, current, true)) {
    return failure("The new library folder can't be inside the current one");
  }

  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return failure("Failed to create destination: " + ec.message());
  const auto entries = list_entries(current, ec);
  if (ec) {
    if (entries.empty()) return failure("Failed to read current library location: " + ec.message());
    return failure(ec.message());
  }

  for (const auto& entry : entries) {
    const fs::path raw_name = entry.path().filename();
    const std::string text_name = path_text(raw_name);
    if (text_name == ".DS_Store") continue;
    const fs::path destination = target / raw_name;
    if (fs::exists(fs::symlink_status(destination, ec))) continue;
    fs::rename(entry.path(), destination, ec);
    if (!ec) continue;

    const auto link_status = fs::symlink_status(entry.path(), ec);
    if (fs::is_symlink(link_status)) {
      fs::copy_symlink(entry.path(), destination, ec);
      if (ec) return failure("Failed to copy " + text_name + ": " + ec.message());
      fs::remove(entry.path(), ec);
      if (ec) return failure("Failed to remove old " + text_name + ": " + ec.message());
    } else if (fs::is_directory(link_status)) {
      if (auto copied = copy_dir_recursive(entry.path(), destination); !copied) return services::Error{copied.error()};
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
  if (auto saved = save_app_config(config); !saved) return services::Error{saved.error()};
  return true;
}

}  // namespace halvi::features
