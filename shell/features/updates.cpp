/*
 * Builds updater settings from the build's values or a loopback override, and runs updates with
 * them from a background loop, direct calls and page commands. Both install paths take the install
 * lock, create an updater, check, and install what that check returned. The roll-out gate applies
 * to background passes alone, so an install asked for by a page skips it. Background work runs on
 * the shared worker pool, and events are sent from the main thread.
 */
#include "features/updates.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>

#include "framework/main_thread.h"
#include "framework/platform.h"
#include "framework/worker_pool.h"
#include "services/data_folder.h"
#include "updates/staged_rollout.h"

namespace halvi::features {
namespace fs = std::filesystem;
using services::failure;
using services::Result;

namespace {

constexpr std::chrono::seconds kFirstPassDelay{3};
constexpr std::chrono::hours kPassInterval{24};
constexpr std::chrono::seconds kAppUpdatedDelay{8};

// `>>` skips runs of whitespace, so no part is empty, and blank text gives an empty list.
std::vector<std::string> split_on_spaces(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> parts;
  for (std::string word; words >> word;) parts.push_back(word);
  return parts;
}

// The whole URL must match. A port and a path are required, even if the path is just `/`; plain
// http, the name `localhost` and a query string are each refused.
bool is_loopback_https(const std::string& url) {
  static const std::regex loopback(R"(^https://127\.0\.0\.1:[0-9]+/[A-Za-z0-9._/-]*$)");
  return std::regex_match(url, loopback);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Each task queues the next one after its own pass, so passes of this chain do not overlap and the
// 24 hours count from the end of a pass. `first` is not handed on, so the clean-up runs once.
// `app` is held by reference and must outlive the pending tasks.
void schedule_pass(framework::AppHandle& app, std::chrono::milliseconds delay, bool first = false) {
  framework::WorkerPool::shared().post_after(delay, [&app, first] {
    const auto settings = updater_settings(app.context());
    // The lock ends with this block, before run_update_pass takes it for itself; held longer, one
    // thread would ask for it twice.
    if (first && settings.layout) {
      // Off the main thread, and under the lock, so no install is unpacking meanwhile.
      auto lock = services::UpdateInstallLock::process().acquire();
      remove_old_versions(*settings.layout, framework::own_executable());
    }
    run_update_pass(settings, services::halvi_home_dir(), std::cout, std::cerr, [&app](const std::string& version) {
      // The pass runs on a worker, so the event is handed to the main thread, with its own copy of
      // `version` because the argument is only a reference.
      framework::run_on_main([&app, version] { app.emit(kUpdateReadyEvent, nlohmann::json{{"version", version}}); });
    });
    schedule_pass(app, kPassInterval);
  });
}

}  // namespace

services::UpdaterSettings updater_settings(const framework::AppContext& context) {
  services::UpdaterSettings settings;
  settings.endpoints = context.updater_endpoints;
  settings.public_key = context.updater_public_key;
  const auto local = split_on_spaces(environment("HALVI_UPDATER_ENDPOINTS"));
  // all_of is true for an empty list, so the empty check is what keeps the build's endpoints when
  // the variable is unset. One unsuitable URL rejects the whole list, and the key and CA file
  // variables with it.
  if (!local.empty() && std::all_of(local.begin(), local.end(), is_loopback_https)) {
    settings.endpoints = local;
    // With the endpoints overridden and this variable unset, the key becomes empty instead of
    // staying the build's, and background_update_loop then starts no passes.
    settings.public_key = environment("HALVI_UPDATER_PUBLIC_KEY");
    settings.ca_file = environment("HALVI_UPDATER_CA_FILE");
  }
  settings.running_version = context.version;
  settings.platform = std::string(services::update_platform_key());
  settings.layout = framework::install_layout_of(framework::own_executable());
  return settings;
}

void run_update_pass(const services::UpdaterSettings& settings, const fs::path& data_folder, std::ostream& out,
                     std::ostream& err, const UpdateInstalled& installed) {
  // The gate reads the update server's manifest itself; one that cannot be read gates nothing.
  if (!settings.endpoints.empty()) {
    const auto manifest = services::fetch_update_manifest(settings, settings.endpoints.front());
    if (const auto percentage = manifest ? services::rollout_percentage(manifest.value()) : std::nullopt) {
      const int bucket = services::client_bucket(services::obtain_client_id(data_folder));
      if (!services::rollout_admits(bucket, *percentage)) {
        out << services::rollout_skip_message(bucket, *percentage) << std::endl;
        return;
      }
    }
  }

  // Taken after the gate, so a client that is not admitted never waits for it, and held until
  // return, so an install_update or the first pass's clean-up cannot run between check and
  // install.
  auto lock = services::UpdateInstallLock::process().acquire();
  const auto updater = services::Updater::create(settings);
  if (!updater) {
    err << "Failed to create updater: " << updater.error() << std::endl;
    return;
  }
  // The result has two levels: an outer failure means the check itself failed, an empty inner
  // value means there is no newer release.
  const auto update = updater.value().check();
  if (!update) {
    err << "Update check failed: " << update.error() << std::endl;
    return;
  }
  if (!update.value()) {
    out << "App is up to date" << std::endl;
    return;
  }
  const auto& release = *update.value();
  out << "Update available: " << settings.running_version << " -> " << release.version << std::endl;
  if (const auto done = updater.value().download_and_install(release); !done) {
    err << "Failed to install update: " << done.error() << std::endl;
    return;
  }
  out << "Update installed — will apply on next restart" << std::endl;
  // The callback may be empty. It runs with the install lock still held, so it must not ask for
  // that lock.
  if (installed) installed(release.version);
}

void remove_old_versions(const framework::InstallLayout& layout, const fs::path& running_executable) {
  std::error_code error;
  const auto current = fs::canonical(layout.current(), error);
  const auto running = fs::weakly_canonical(running_executable.parent_path(), error);
  for (const auto& entry : fs::directory_iterator(layout.versions(), error)) {
    std::error_code ignored;
    // Symbolic links are resolved on both sides before comparing, so a link and its target count
    // as one folder. An error on one entry does not stop the loop.
    const auto folder = fs::weakly_canonical(entry.path(), ignored);
    if (folder == current || folder == running) continue;
    fs::remove_all(entry.path(), ignored);
  }
}

void background_update_loop(framework::AppHandle& app) {
  const auto settings = updater_settings(app.context());
  if (settings.endpoints.empty() || settings.public_key.empty()) {
    std::cout << "Updates are off: this build names no update endpoints or no update public key" << std::endl;
    return;
  }
  schedule_pass(app, kFirstPassDelay, true);
}

void notify_app_updated(framework::AppHandle& app, const std::string& version) {
  framework::WorkerPool::shared().post_after(kAppUpdatedDelay, [&app, version] {
    framework::run_on_main([&app, version] { app.emit(kAppUpdatedEvent, nlohmann::json{{"version", version}}); });
  });
}

Result<nlohmann::json> check_for_update(const services::UpdaterSettings& settings) {
  const auto updater = services::Updater::create(settings);
  if (!updater) return failure(updater.error());
  const auto update = updater.value().check();
  if (!update) return failure("Failed to check for updates: " + update.error());
  if (!update.value()) return nlohmann::json::array({settings.running_version, nullptr, false});
  return nlohmann::json::array({settings.running_version, update.value()->version, true});
}

// Checks again under the lock instead of taking a release from the caller, so what it installs may
// differ from what an earlier check reported.
Result<std::string> install_update(const services::UpdaterSettings& settings) {
  auto lock = services::UpdateInstallLock::process().acquire();
  const auto updater = services::Updater::create(settings);
  if (!updater) return failure(updater.error());
  const auto update = updater.value().check();
  if (!update) return failure("Failed to check for updates: " + update.error());
  if (!update.value()) return failure("No update available");
  if (const auto done = updater.value().download_and_install(*update.value()); !done) {
    return failure("Failed to install update: " + done.error());
  }
  return update.value()->version;
}

namespace {

framework::Outcome check_as_plugin(const services::UpdaterSettings& settings) {
  const auto updater = services::Updater::create(settings);
  if (!updater) return framework::Outcome::failure(updater.error());
  const auto update = updater.value().check();
  if (!update) return framework::Outcome::failure(update.error());
  if (!update.value()) return framework::Outcome::success();
  const auto& release = *update.value();
  return framework::Outcome::success({{"version", release.version},
                                      {"currentVersion", settings.running_version},
                                      {"date", release.pub_date},
                                      {"body", release.notes}});
}

class UpdaterPlugin final : public framework::Plugin {
 public:
  std::string name() const override { return "updater"; }

  bool command(framework::Invoke& call) override {
    if (call.command == "download" || call.command == "install") {
      // Refused, yet the method returns true: false would say that the plugin has no such command.
      call.reply.reject("updater|" + call.command +
                        ": downloading and installing are one step here; use download_and_install");
      return true;
    }
    if (call.command != "check" && call.command != "download_and_install") return false;
    // The task captures copies because `call` is only a reference to the caller's record. Its copy
    // of `reply` keeps the page's channel open until the task answers.
    framework::WorkerPool::shared().post(
        [command = call.command, settings = updater_settings(call.app.context()), reply = call.reply] {
          try {
            if (command == "check") {
              reply.send(check_as_plugin(settings));
            } else if (const auto installed = install_update(settings); installed) {
              reply.send(framework::Outcome::success());
            } else {
              reply.send(framework::Outcome::failure(installed.error()));
            }
          } catch (const std::exception& error) {
            reply.reject(error.what());  // a worker thread must not end the process
          }
        });
    return true;
  }
};

}  // namespace

std::unique_ptr<framework::Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace halvi::features
