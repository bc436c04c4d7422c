/*
 * Derives the data folder from the home directory, afresh on each call.
 */
#include "services/data_folder.h"

#include "framework/platform.h"

namespace halvi::services {

std::filesystem::path halvi_home_dir() {
  const auto home = framework::home_dir();
  return home ? *home / ".halvi" : ".halvi";
}

}  // namespace halvi::services
