// The updater: asks the configured endpoints for a newer release, downloads its archive for this
// platform, verifies the archive's minisign signature and installs it for the next start.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/install_layout.h"
#include "services/result.h"
#include "updates/update_manifest.h"

namespace halvi::services {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string public_key;              // the minisign public key, as build settings carry it
  std::string running_version;
  std::string platform;                            // update_platform_key() outside tests
  std::optional<framework::InstallLayout> layout;  // nothing: this build cannot install updates
  std::string ca_file;                             // tests' own certificate authority; empty: the system's
  // Every request ends by these limits, so a server that stops answering cannot hold a caller.
  std::chrono::seconds manifest_time_limit{30};
  std::chrono::seconds download_stall_time{60};
};

// Fetches a manifest over https within the settings' time limit; an error text unless it answers 200.
Result<std::string> fetch_update_manifest(const UpdaterSettings& settings, const std::string& url);

class Updater {
 public:
  // Fails when the build names no endpoint or no public key.
  static Result<Updater> create(UpdaterSettings settings);

  // Nothing when no newer release is published.
  Result<std::optional<UpdateManifest>> check() const;
  // Leaves the running version's files as they are; the new version starts next time.
  Status download_and_install(const UpdateManifest& update) const;

 private:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
  UpdaterSettings settings_;
};

// One install at a time in the process: the background pass and a manual install share it, and the
// second to come waits for the first.
class UpdateInstallLock {
 public:
  static UpdateInstallLock& process();
  std::unique_lock<std::mutex> acquire();
  int waiting() const;  // callers blocked in acquire()

 private:
  std::mutex mutex_;
  mutable std::mutex count_mutex_;
  int waiting_ = 0;
};

}  // namespace halvi::services
