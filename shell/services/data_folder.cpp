#include "services/data_folder.h"

#include <cstdlib>

#include "framework/text.h"

namespace halvi::services {

std::filesystem::path halvi_home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !framework::is_valid_utf8(home)) return ".halvi";
  return std::filesystem::path(home) / ".halvi";
}

}  // namespace halvi::services
