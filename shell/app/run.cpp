#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "app/app_menu.h"
#include "app/dispatch.h"
#include "app/run_events.h"
#include "app/version_check.h"
#include "config/app_context_builder.h"
#include "config/identity.h"
#include "features/quick_capture.h"
#include "features/updates.h"
#include "features/workspace.h"
#include "framework/application.h"
#include "framework/platform.h"
#include "framework/plugins.h"
#include "framework/single_instance.h"
#include "services/data_folder.h"
#include "services/setup.h"

namespace halvi::app {

namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

void* build_configuration(void* result) {
  // A failure here ends the process; nothing is carried back to the caller.
  *static_cast<std::optional<framework::AppContext>*>(result) = config::build_app_context();
  return nullptr;
}

// The configuration is one large value, built on a thread with a stack big enough for it.
framework::AppContext build_configuration_on_own_thread() {
  std::optional<framework::AppContext> result;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, build_configuration, &result);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::exit(EXIT_FAILURE);
  }
  pthread_join(thread, nullptr);
  if (!result) std::exit(EXIT_FAILURE);
  return std::move(*result);
}

}  // namespace

void run() {
  framework::choose_web_rendering();  // first: it may set the environment, which no thread reads yet
  framework::choose_memory_heaps();
  // Before anything else: a later launch must not clear the running instance's cache or stop its
  // data server, so it hands over its files and links and ends here.
  const framework::InstanceClaim claim =
      framework::claim_single_instance(config::kIdentifier, services::halvi_home_dir());
  if (claim.role == framework::InstanceRole::handed_over) std::exit(EXIT_SUCCESS);
  if (claim.role == framework::InstanceRole::failed) {
    std::fprintf(stderr, "%s\n", claim.error.c_str());
    std::exit(EXIT_FAILURE);
  }

  // Reading the process table takes a while on a busy machine; it runs beside the start.
  std::shared_future<void> orphan_clean_up = services::start_orphan_clean_up();

  clear_web_cache_after_upgrade(config::kVersion, config::kIdentifier, std::cout, std::cerr);

  auto builder = framework::AppBuilder::create();
  builder.plugin(framework::shell_plugin())
      .plugin(framework::deep_link_plugin())
      .plugin(framework::dialog_plugin())
      .plugin(framework::process_plugin())
      .plugin(framework::window_state_plugin(services::halvi_home_dir()))
      .plugin(framework::global_shortcut_plugin())
      .plugin(framework::fs_plugin())
      .plugin(features::updater_plugin());
  builder.on_window_event(hide_window_on_close).on_menu_event(features::forward_native_menu_action);

  framework::AppContext context = build_configuration_on_own_thread();

  builder.invoke_handler(dispatch_command).setup([orphan_clean_up](framework::AppHandle& app) {
    services::SetupHooks hooks;
    hooks.orphan_clean_up = orphan_clean_up;
    hooks.register_quick_capture_shortcut = [](framework::AppHandle& handle) -> std::optional<std::string> {
      features::register_quick_capture_shortcut(handle, std::cerr);
      return std::nullopt;
    };
    hooks.install_app_menu = install_app_menu;
    hooks.notify_app_updated = features::notify_app_updated;
    hooks.background_update_loop = features::background_update_loop;
    return services::setup_app(app, hooks);
  });

  auto built = std::move(builder).build(std::move(context));
  if (auto* error = std::get_if<std::string>(&built)) {
    std::fprintf(stderr, "Failed to build the application: %s\n", error->c_str());
    std::exit(EXIT_FAILURE);
  }
  std::get<std::unique_ptr<framework::App>>(built)->run(handle_run_event);
  std::abort();  // the run loop ends the process itself
}

}  // namespace halvi::app
