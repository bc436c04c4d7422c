/*
 * Runs the start-up sequence and its counterpart, stop_child_servers. setup_app goes from clean-up
 * through migrations and folders to the two servers, then to the readiness probe and the hooks; a
 * returned text ends the start. The server records are kept in app.state(), where the port readers
 * and stop_child_servers find them. Work that finishes on a pool thread goes back through
 * run_on_main before it touches a window or emits an event, and it holds `app` by reference, so
 * `app` must outlive it.
 */
#include "services/setup.h"

#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>

#include "framework/main_thread.h"
#include "framework/platform.h"
#include "framework/worker_pool.h"
#include "services/child_servers.h"
#include "services/data_folder.h"
#include "services/library_location.h"
#include "services/migrations.h"
#include "services/path_text.h"
#include "services/readiness.h"
#include "services/startup_assets.h"

namespace halvi::services {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kReloadDelay = 300ms;

// An `ec` without an error adds nothing, so the text never ends in a misleading "Success".
std::string with_cause(const char* message, const std::error_code& ec) {
  return ec ? std::string(message) + ": " + ec.message() : std::string(message);
}

}  // namespace

std::optional<std::string> setup_app(framework::AppHandle& app, const SetupHooks& hooks) {
  HALVI_ASSERT_MAIN_THREAD();
  const framework::AppContext& context = app.context();
  const fs::path data_dir = halvi_home_dir();
  std::error_code ec;

  // Read before the steps below can write to the data folder; record_startup_assets needs to know
  // how things stood at the start.
  const bool had_app_version = fs::exists(data_dir / ".app-version", ec);

  // The leftover server must be gone before ours opens the same databases.
  if (hooks.orphan_clean_up.valid()) {
    hooks.orphan_clean_up.get();  // rethrows what the clean-up threw, as a call here would
  } else {
    clean_up_orphaned_servers(server_pid_path(), data_dir, system_process_tools());
  }

  const fs::path sidecar = framework::resource_dir() / "sidecar";
  const fs::path runtime = sidecar / "node-server";
  const fs::path script = sidecar / "server.mjs";
  // Until the data server runs, a failure can simply return, because there is no child to stop
  // yet.
  if (!fs::exists(runtime, ec)) return "node-server binary not found at " + quoted(runtime);

  fs::create_directories(data_dir, ec);
  if (ec) return with_cause("failed to create data dir", ec);

  // The data folder has to exist by now. The library folder is resolved only afterwards, because a
  // migration can store a new vault_path, and the server starts later still, because the databases
  // may move.
  run_data_migrations(data_dir, framework::platform_data_dir(context.identifier));

  const fs::path library_dir = current_vault_dir();
  fs::create_directories(library_dir, ec);
  if (ec || !fs::is_directory(library_dir)) return with_cause("failed to create library dir", ec);

  const auto port = find_free_port();
  if (!port) return port.error();
  DataServerLaunch launch{runtime, script, port.value(), data_dir, library_dir, app.page_origins()};
  auto child = start_data_server(launch);
  if (!child) return child.error();

  // Written as soon as the child runs, so that if the shell dies the next start's clean-up has a
  // pid to go by.
  write_server_pid(server_pid_path(), child.value().pid());

  // The record takes over the child and is registered before the next step that can fail, as
  // stop_child_servers finds the server only through app.state().
  auto server = std::make_shared<ServerProcess>(std::move(child).value(), port.value());
  app.state().manage(server);

  // From here on a failure ends the start with the data server running; it would otherwise outlive
  // the process until the next start's clean-up.
  const auto fail = [&app](std::string error) -> std::optional<std::string> {
    stop_child_servers(app);
    return error;
  };

  auto model = start_model_server(
      data_dir, [] { return std::optional<fs::path>(framework::resource_dir()); }, app.page_origins());
  if (!model) return fail(model.error());

  auto llm = std::make_shared<LlmServerState>(std::move(model.value().child), model.value().port);
  app.state().manage(llm);

  const auto changes = record_startup_assets(data_dir, context.version, framework::resource_dir(), had_app_version);

  if (changes.version_changed || changes.frontend_changed) {
    if (framework::Window* main = app.window("main")) {
      // The cached pages go before the delayed reload, so that the reload does not show the old
      // assets again.
      main->clear_browsing_data();
      std::cout << "Cleared webview cache after startup asset change (version_changed="
                << (changes.version_changed ? "true" : "false")
                << ", frontend_changed=" << (changes.frontend_changed ? "true" : "false") << ")" << std::endl;
    }
    reload_main_webview_later(app);
  }

  if (changes.version_changed && hooks.notify_app_updated) hooks.notify_app_updated(app, context.version);

  // The start does not wait for the answer: setup_app can return while the server is still coming
  // up, and pages learn of it through the event.
  wait_for_api_ready(framework::WorkerPool::shared(), port.value(), [&app](std::uint16_t ready_port) {
    framework::run_on_main([&app, ready_port] { app.emit("api-ready", ready_port); });
  });

  if (hooks.background_update_loop) hooks.background_update_loop(app);

  // Unlike the hooks above, this one and the next can end the start. The data server is running by
  // now, so they leave through `fail`.
  if (hooks.register_quick_capture_shortcut) {
    if (auto error = hooks.register_quick_capture_shortcut(app)) return fail(*error);
  }
  if (hooks.install_app_menu) {
    if (auto error = hooks.install_app_menu(app)) return fail(*error);
  }
  return std::nullopt;
}

// An exception in the clean-up is kept in the future and rethrown by get(). With std::async,
// releasing the last copy of the future also waits for the work to end.
std::shared_future<void> start_orphan_clean_up() {
  return std::async(std::launch::async,
                    [] { clean_up_orphaned_servers(server_pid_path(), halvi_home_dir(), system_process_tools()); })
      .share();
}

void reload_main_webview_later(framework::AppHandle& app) {
  framework::WorkerPool::shared().post_after(kReloadDelay, [&app] {
    framework::run_on_main([&app] {
      // The window is looked up only after the delay, as it may have closed in the meantime.
      if (framework::Window* main = app.window("main")) main->reload();
    });
  });
}

namespace {

Error not_registered(const char* command) {
  return failure(std::string("the state of argument `state` of command `") + command + "` is not registered");
}

}  // namespace

Result<std::uint16_t> get_api_port(framework::AppHandle& app) {
  const auto server = app.state().get<ServerProcess>();
  if (!server) return not_registered("get_api_port");
  return server->port;
}

// An error means that no record is registered, as before setup_app has got that far; an empty
// value means that the record exists but has no port.
Result<std::optional<std::uint16_t>> get_llm_port(framework::AppHandle& app) {
  const auto llm = app.state().get<LlmServerState>();
  if (!llm) return not_registered("get_llm_port");
  std::lock_guard lock(llm->mutex);
  return llm->port;
}

void stop_child_servers(framework::AppHandle& app) {
  if (auto server = app.state().get<ServerProcess>()) {
    stop_server_process(*server);
  } else {
    // Without a record there is no child to stop, but a pid file may still lie there and is
    // removed all the same.
    std::error_code ignored;
    fs::remove(server_pid_path(), ignored);
  }
  if (auto llm = app.state().get<LlmServerState>()) stop_llm_server(*llm);
}

}  // namespace halvi::services
