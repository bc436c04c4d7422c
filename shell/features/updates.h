// Updates: the background pass after start-up and once a day (with the staged roll-out's gate), the
// page's check and install commands, and the events that tell the page about a new version.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/application.h"
#include "services/result.h"
#include "updates/updater.h"

namespace halvi::features {

inline constexpr std::string_view kUpdateReadyEvent = "update-ready";
inline constexpr std::string_view kAppUpdatedEvent = "app-updated";

// The build's endpoints and key, this platform and the install layout of the running executable.
// HALVI_UPDATER_ENDPOINTS (space-separated), HALVI_UPDATER_PUBLIC_KEY and HALVI_UPDATER_CA_FILE
// replace the build's values only when every endpoint given is https on 127.0.0.1 (tests and local
// mirrors), so the environment cannot send the updater to another host.
services::UpdaterSettings updater_settings(const framework::AppContext& context);

using UpdateInstalled = std::function<void(const std::string& version)>;

// One pass of the background loop: the roll-out gate, the check, the download and install. Writes
// one line per outcome and calls `installed` after a successful install.
void run_update_pass(const services::UpdaterSettings& settings, const std::filesystem::path& data_folder,
                     std::ostream& out, std::ostream& err, const UpdateInstalled& installed);

// Removes the versions that are neither `current` nor running, and installs left half done.
void remove_old_versions(const framework::InstallLayout& layout, const std::filesystem::path& running_executable);

// The first pass 3 seconds after the call (it first removes the versions no longer needed), then one
// a day. A build without endpoints or key says so once and runs none.
void background_update_loop(framework::AppHandle& app);

// Emits `app-updated` 8 seconds from now.
void notify_app_updated(framework::AppHandle& app, const std::string& version);

// [running version, newer version or null, whether one is available].
services::Result<nlohmann::json> check_for_update(const services::UpdaterSettings& settings);
// The installed version; it starts at the next start.
services::Result<std::string> install_update(const services::UpdaterSettings& settings);

// The updater plugin's commands for pages: `check` answers null or the newer release ({version,
// currentVersion, date, body}); `download_and_install` installs it for the next start. Downloading
// and installing are one step here, so `download` and `install` alone are refused with a text.
std::unique_ptr<framework::Plugin> updater_plugin();

}  // namespace halvi::features
