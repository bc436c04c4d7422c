// The data folder: where the shell keeps its own files between runs.
#pragma once

#include <filesystem>

namespace halvi::services {

// `.halvi` in HOME, or the relative `.halvi` (in the working folder) when HOME is unset or not text.
std::filesystem::path halvi_home_dir();

}  // namespace halvi::services
