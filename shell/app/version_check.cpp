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
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!version.empty() && is_space(version.back())) version.pop_back();
  std::size_t start = 0;
  while (start < version.size() && is_space(version[start])) ++start;
  return version.substr(start);
}

std::string quoted(const fs::path& path) {
  std::ostringstream text;
  text << path;  // double quotes, with quotes and backslashes escaped
  return text.str();
}

}  // namespace

void clear_web_cache_after_upgrade(std::string_view version, std::string_view identifier, std::ostream& out,
                                   std::ostream& err) {
  if (recorded_version() == version) return;
  const char* home = std::getenv("HOME");
  if (home == nullptr || !framework::is_valid_utf8(home)) return;

  if (const auto cache = framework::platform_cache_dir(identifier)) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(*cache, error))) {
      fs::remove_all(*cache, error);
      if (error) err << "Failed to clear cache dir " << quoted(*cache) << ": " << error.message() << '\n';
    }
  }
  out << "Cleared WKWebView disk cache for version upgrade" << '\n';
  out.flush();
}

}  // namespace halvi::app
