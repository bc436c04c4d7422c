/*
 * Deletes the web view's cache folder when the recorded version differs from the running one. The
 * record is only read here, so the difference counts again at each start until other code updates
 * it. A failed deletion is reported as text and does not stop the start.
 */
#include "app/version_check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "framework/platform.h"
#include "framework/text.h"
#include "services/data_folder.h"
#include "services/path_text.h"

namespace halvi::app {
namespace fs = std::filesystem;

namespace {

// Missing, unreadable and non-UTF-8 files all read as empty text.
std::string recorded_version() {
  std::ifstream in(services::halvi_home_dir() / ".app-version", std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  std::string version = text.str();
  if (!in.good() && !in.eof()) return {};
  if (!framework::is_valid_utf8(version)) return {};
  return std::string(services::trim(version));
}

}  // namespace

void clear_web_cache_after_upgrade(std::string_view version, std::string_view identifier, std::ostream& out,
                                   std::ostream& err) {
  if (recorded_version() == version) return;
  if (!framework::home_dir()) return;

  if (const auto cache = framework::platform_cache_dir(identifier)) {
    std::error_code error;
    // symlink_status does not follow links, so even a link with no target counts as existing.
    // remove_all likewise deletes a link itself and leaves its target alone.
    if (fs::exists(fs::symlink_status(*cache, error))) {
      fs::remove_all(*cache, error);
      if (error) err << "Failed to clear cache dir " << services::quoted(*cache) << ": " << error.message() << '\n';
    }
  }
  out << "Cleared WKWebView disk cache for version upgrade" << '\n';
  out.flush();
}

}  // namespace halvi::app
