// Brings older layouts of the user's data into the current one before the data server starts: the
// database from the platform's application data folder, the application's files out of the library
// folder, and the library out of the data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace halvi::services {

// `legacy_data_dir` is the platform's application data folder of older builds, when it can be told.
void run_data_migrations(const std::filesystem::path& data_dir,
                         const std::optional<std::filesystem::path>& legacy_data_dir);

}  // namespace halvi::services
