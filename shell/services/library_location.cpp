/*
 * Reads and writes the stored library location, turns it into a usable folder and copies folder
 * trees. current_vault_dir loads the configuration on each call and falls back to
 * default_vault_dir when the saved path cannot serve, so a saved change takes effect at the next
 * call. Failures come back as a Status text, an error code or a fallback value.
 */
#include "services/library_location.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "framework/platform.h"
#include "services/data_folder.h"
#include "services/path_text.h"

namespace halvi::services {
namespace fs = std::filesystem;

namespace {

// Fails when the destination name is already taken, unlike the file copy in copy_dir_recursive,
// which overwrites.
Status copy_link(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::copy_symlink(source, destination, ec);
  if (ec) return failure("Failed to copy " + quoted(source) + ": " + ec.message());
  return success();
}

}  // namespace

// When the listing breaks off, `ec` is set and the entries read so far are still returned, so a
// caller must check `ec` and not the list.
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

fs::path app_config_path() { return halvi_home_dir() / "config.json"; }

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
        // Keys of the outermost object arrive at depth 1, so a vault_path inside a nested object
        // is not counted, while a second one at the top raises the count to 2.
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed_key == "vault_path") {
          duplicate = ++vault_keys > 1;
        }
        return true;
      },
      false);
  // With exceptions turned off, a syntax error or an empty file gives a discarded value and ends
  // here, as do arrays and plain values.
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
  // The default handler would throw on a path that is not valid UTF-8; `replace` substitutes the
  // bad bytes instead.
  const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);

  // The temporary file lies beside config.json, so the rename stays on one volume, and the pid
  // keeps two processes from writing to the same one.
  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // A buffered write shows its failure only once it is flushed, so the flush has to come before
    // the check.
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

// With HOME at /home/u this is /home/u/Documents/Halvi; without HOME it is .halvi/library in the
// working folder.
fs::path default_vault_dir() {
  if (const auto home = framework::home_dir()) return *home / "Documents" / kVaultFolderName;
  return halvi_home_dir() / "library";
}

fs::path current_vault_dir() {
  const AppConfig config = load_app_config();
  if (config.vault_path) {
    const fs::path saved(*config.vault_path);
    std::error_code ec;
    const auto status = fs::status(saved, ec);
    // A vault_path naming a file would stop every start at the library step, so only a folder counts.
    if (fs::is_directory(status)) return saved;
    // A saved folder that has gone is created again. If that fails, the default serves for this
    // call and the stored path stays as it is.
    if (!fs::exists(status)) {
      fs::create_directories(saved, ec);
      if (!ec && fs::is_directory(saved, ec)) return saved;
    }
  }
  return default_vault_dir();
}

// Merges into an existing destination, overwriting files of the same name. The first failure ends
// the copy and leaves what was copied so far; the source is not changed.
Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // Copying /a into /a/b would find b in its own source and descend into it again and again. Links
  // are resolved so that a linked route into the source is caught too.
  if (is_within(destination, source, true)) {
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
    // The status of the link itself: following it here would copy a linked folder's contents as a
    // tree.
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

}  // namespace halvi::services
