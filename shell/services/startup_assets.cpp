/*
 * Compares the running version and the bundled entry page with copies kept in the data folder and
 * rewrites a copy that differs, so the next start compares against this one. An unreadable copy
 * counts as empty, and write errors are not reported. The version comes first, so it is recorded
 * even without a resource folder.
 */
#include "services/startup_assets.h"

#include <fstream>
#include <sstream>
#include <string>

#include "services/path_text.h"

namespace halvi::services {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file sets failbit on `content`, not on `in`, and so gives an empty string.
  if (in.bad()) return std::nullopt;
  return content.str();
}

void write_ignoring_errors(const fs::path& data_dir, const fs::path& file, std::string_view bytes) {
  std::error_code ignored;
  fs::create_directories(data_dir, ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

AssetChanges record_startup_assets(const fs::path& data_dir, std::string_view running_version,
                                   const std::optional<fs::path>& resource_dir, bool had_app_version) {
  AssetChanges changes;
  const fs::path version_file = data_dir / ".app-version";
  const std::string recorded(trim(read_bytes(version_file).value_or("")));
  if (recorded != running_version) {
    write_ignoring_errors(data_dir, version_file, running_version);
    changes.version_changed = !recorded.empty();
  }

  if (!resource_dir) return changes;
  const auto page = read_bytes(*resource_dir / "frontend" / "index.html");
  if (!page) return changes;
  const fs::path marker = data_dir / ".frontend-index.html";
  std::error_code ec;
  // Read before the write below, which creates the marker even on a first start.
  const bool had_marker = fs::exists(marker, ec);
  if (read_bytes(marker).value_or("") != *page) {
    write_ignoring_errors(data_dir, marker, *page);
    changes.frontend_changed = had_marker || had_app_version;
  }
  return changes;
}

}  // namespace halvi::services
