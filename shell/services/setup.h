// The setup step: runs once on the main thread when the run loop is ready, after the main window was
// created. It prepares the data folder, stops a leftover data server, migrates older layouts, starts
// the data server and the model server, registers their records and starts the background tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "framework/application.h"
#include "services/result.h"

namespace halvi::services {

// The steps whose work belongs to other parts of the shell. An empty hook does nothing.
struct SetupHooks {
  std::function<void(framework::AppHandle&, const std::string& version)> notify_app_updated;
  std::function<void(framework::AppHandle&)> background_update_loop;
  std::function<std::optional<std::string>(framework::AppHandle&)> register_quick_capture_shortcut;
  std::function<std::optional<std::string>(framework::AppHandle&)> install_app_menu;
  // The leftover data servers' clean-up, when start_orphan_clean_up began it before the window;
  // without one setup_app runs it itself.
  std::shared_future<void> orphan_clean_up;
};

// Begins stopping the data servers an earlier run of this data folder left behind on a thread of
// its own, so the main thread builds the window and serves its page meanwhile; setup_app waits
// for it before it starts the data server. Only the instance that holds the claim may call it.
std::shared_future<void> start_orphan_clean_up();

// Nothing on success; otherwise the failure that ends the start.
std::optional<std::string> setup_app(framework::AppHandle& app, const SetupHooks& hooks = {});

// Waits 300 ms on the worker pool, then reloads the main window's page if the window exists.
void reload_main_webview_later(framework::AppHandle& app);

// The records' readers for the command table: the data server's port (read without its lock) and
// the model server's port under its lock, empty when no model server was started.
Result<std::uint16_t> get_api_port(framework::AppHandle& app);
Result<std::optional<std::uint16_t>> get_llm_port(framework::AppHandle& app);

// Kills and reaps both child servers and deletes `.server.pid`, one record's lock at a time.
// Running it again changes nothing; records that were never registered are skipped.
void stop_child_servers(framework::AppHandle& app);

}  // namespace halvi::services
