/*
 * Routes a page's call to the function that carries it out and sends the outcome back through the
 * call's reply. The name is looked up in a constant table, whose rows choose between an immediate
 * answer from the application alone, an immediate run with arguments, and a task for the worker
 * pool. Bodies that take arguments decode them first, stop at the first bad one and turn the
 * feature's result into an outcome. The slot a row fills decides the thread its body runs on, so
 * moving a command to another slot changes what it may wait for or touch.
 */
#include "app/dispatch.h"

#include <string_view>

#include "app/command_args.h"
#include "features/assistant.h"
#include "features/child_webviews.h"
#include "features/library.h"
#include "features/library_files.h"
#include "features/model_download.h"
#include "features/quick_capture.h"
#include "features/updates.h"
#include "features/workspace.h"
#include "framework/clipboard.h"
#include "framework/dialog.h"
#include "framework/main_thread.h"
#include "framework/worker_pool.h"
#include "services/data_folder.h"
#include "services/setup.h"

namespace halvi::app {
namespace {

using framework::Outcome;

// Carries an error text over as a failed outcome and a value as a successful one. T must therefore
// be a type that Outcome::success accepts; results that need shaping first, such as an optional
// port, are converted by hand.
template <class T>
Outcome answer(const Result<T>& result) {
  if (!result) return Outcome::failure(result.error());
  return Outcome::success(result.value());
}

Outcome answer(const services::Status& status) {
  return status ? Outcome::success() : Outcome::failure(status.error());
}

// A task keeps what it needs of the call; the caller's window and the application outlive it.
struct TaskCall {
  // The name and arguments are held by value because a queued task may start after
  // dispatch_command has returned, when the Invoke may be gone. The two pointers are borrowed and
  // are not freed here.
  std::string command;
  Json args;
  framework::Window* window;
  framework::AppHandle* app;
};

using SyncBody = Outcome (*)(framework::AppHandle&);
using TaskBody = Outcome (*)(const TaskCall&);

// A row must set exactly one of the three function pointers. The dispatcher tests sync first, then
// in_order, and treats whatever is left as a task without testing it for null.
struct Command {
  std::string_view name;
  SyncBody sync = nullptr;
  TaskBody task = nullptr;
  // Runs at once on the main thread: child web views change in the order the page asked, so a
  // create and the hide sent right after it land in the same turn of the loop.
  TaskBody in_order = nullptr;
};

Outcome get_api_port(framework::AppHandle& app) { return answer(services::get_api_port(app)); }

// Separates three cases for the page: a failure becomes an error, a successful result without a
// port becomes JSON null, and a port becomes its number.
Outcome get_llm_port(framework::AppHandle& app) {
  const auto port = services::get_llm_port(app);
  if (!port) return Outcome::failure(port.error());
  return Outcome::success(port.value() ? Json(*port.value()) : Json(nullptr));
}

Outcome get_vault_path(framework::AppHandle&) { return Outcome::success(features::get_vault_path()); }

Outcome get_app_version(framework::AppHandle& app) { return Outcome::success(app.context().version); }

Outcome get_llm_model_status(framework::AppHandle&) {
  return Outcome::success(features::to_json(features::llm_model_status(services::halvi_home_dir())));
}

// Every window hears the progress, the quick-capture window's page too.
Outcome download_llm_model(const TaskCall& call) {
  framework::AppHandle& app = *call.app;
  return answer(features::download_llm_model(
      services::halvi_home_dir(), features::build_model_source(), [&app](const features::DownloadProgress& progress) {
        // This body runs on a worker, so the event is passed to the main thread before it is
        // emitted. The payload is converted now and captured by value, because progress is only a
        // reference lent to this callback and may be gone when the main thread gets to it.
        framework::run_on_main(
            [&app, payload = features::to_json(progress)] { app.emit(features::kDownloadProgressEvent, payload); });
      }));
}

// The settings are derived from the application's context on each call, in the same way as for
// install_update, so the check and the installation work from the same configuration.
Outcome check_for_update(const TaskCall& call) {
  return answer(features::check_for_update(features::updater_settings(call.app->context())));
}

Outcome install_update(const TaskCall& call) {
  return answer(features::install_update(features::updater_settings(call.app->context())));
}

// The framework's folder dialog, as the library folder's commands ask for one.
struct NativeFolderPicker final : features::FolderPicker {
  // Waits for the user's answer, which is why pick_vault_folder sits in the task slot: a wait on
  // the main thread would hold up the loop that serves the windows.
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    return framework::blocking_pick_folder(std::string(title));
  }
};

// Ending without a folder is a success that carries null, so the page can tell it from a failed
// call.
Outcome pick_vault_folder(const TaskCall&) {
  NativeFolderPicker picker;
  const auto chosen = features::pick_vault_folder(picker);
  return Outcome::success(chosen ? Json(*chosen) : Json(nullptr));
}

// The page's key is spelled newPath. Without it the answer is: invalid args `newPath` for command
// `change_vault`: missing field `newPath`.
Outcome change_vault(const TaskCall& call) {
  const auto new_path = CommandArgs(call.args, call.command).required<std::string>("newPath");
  if (!new_path) return Outcome::failure(new_path.error());
  return answer(features::change_vault(new_path.value()));
}

// The whole list is decoded before the feature is called, so one element that is not a string
// fails the call with no file moved.
Outcome trash_files(const TaskCall& call) {
  const auto paths = CommandArgs(call.args, call.command).required<std::vector<std::string>>("paths");
  if (!paths) return Outcome::failure(paths.error());
  return answer(features::trash_files(paths.value()));
}

Outcome reveal_library_file(const TaskCall& call) {
  // The temporary CommandArgs only refers to call.args, but required returns a value of its own,
  // so path stays usable after this statement.
  const auto path = CommandArgs(call.args, call.command).required<std::string>("libraryPath");
  if (!path) return Outcome::failure(path.error());
  return answer(features::reveal_library_file(path.value()));
}

Outcome open_library_file(const TaskCall& call) {
  const auto path = CommandArgs(call.args, call.command).required<std::string>("libraryPath");
  if (!path) return Outcome::failure(path.error());
  return answer(features::open_library_file(path.value()));
}

// Arguments are checked in the order id, url, bounds, and only the first problem is reported. No
// view is created until all three have decoded.
Outcome webview_create(const TaskCall& call) {
  const CommandArgs args(call.args, call.command);
  const auto id = args.required<std::string>("id");
  if (!id) return Outcome::failure(id.error());
  const auto url = args.required<std::string>("url");
  if (!url) return Outcome::failure(url.error());
  const auto bounds = args.required<features::Bounds>("bounds");
  if (!bounds) return Outcome::failure(bounds.error());
  return answer(features::webview_create(*call.app, *call.window, id.value(), url.value(), bounds.value()));
}

// The view is named by its id alone; the calling window is not passed on, unlike in webview_create
// and webview_set_bounds.
Outcome webview_navigate(const TaskCall& call) {
  const CommandArgs args(call.args, call.command);
  const auto id = args.required<std::string>("id");
  if (!id) return Outcome::failure(id.error());
  const auto url = args.required<std::string>("url");
  if (!url) return Outcome::failure(url.error());
  return answer(features::webview_navigate(*call.app, id.value(), url.value()));
}

// The page may send bounds as an object or as an array: [0, 40, 800, 600] means x 0, y 40, width
// 800 and height 600.
Outcome webview_set_bounds(const TaskCall& call) {
  const CommandArgs args(call.args, call.command);
  const auto id = args.required<std::string>("id");
  if (!id) return Outcome::failure(id.error());
  const auto bounds = args.required<features::Bounds>("bounds");
  if (!bounds) return Outcome::failure(bounds.error());
  return answer(features::webview_set_bounds(*call.app, *call.window, id.value(), bounds.value()));
}

// Only a JSON boolean will do for visible: 1 or the string "true" fails the call and leaves the
// view as it was.
Outcome webview_set_visible(const TaskCall& call) {
  const CommandArgs args(call.args, call.command);
  const auto id = args.required<std::string>("id");
  if (!id) return Outcome::failure(id.error());
  const auto visible = args.required<bool>("visible");
  if (!visible) return Outcome::failure(visible.error());
  return answer(features::webview_set_visible(*call.app, id.value(), visible.value()));
}

// 8 and 8.5 are both accepted as a radius. Its range is not checked here but left to the feature.
Outcome webview_set_corner_radius(const TaskCall& call) {
  const CommandArgs args(call.args, call.command);
  const auto id = args.required<std::string>("id");
  if (!id) return Outcome::failure(id.error());
  const auto radius = args.required<double>("radius");
  if (!radius) return Outcome::failure(radius.error());
  return answer(features::webview_set_corner_radius(*call.app, id.value(), radius.value()));
}

Outcome webview_close(const TaskCall& call) {
  const auto id = CommandArgs(call.args, call.command).required<std::string>("id");
  if (!id) return Outcome::failure(id.error());
  return answer(features::webview_close(*call.app, id.value()));
}

// The decoded items and context id are not const, so they can be moved into the feature instead of
// copied. Of the calling window only the label goes along.
Outcome show_native_context_menu(const TaskCall& call) {
  const CommandArgs args(call.args, call.command);
  auto items = args.required<std::vector<features::NativeMenuItem>>("items");
  if (!items) return Outcome::failure(items.error());
  auto context_id = args.required<std::string>("contextId");
  if (!context_id) return Outcome::failure(context_id.error());
  return answer(features::show_native_context_menu(*call.app, call.window->label(), std::move(items).value(),
                                                   std::move(context_id).value()));
}

// The files of a drop the page saw without them (see take_dropped_files).
Outcome take_dropped_files(const TaskCall& call) { return Outcome::success(call.window->take_dropped_files()); }

// The picture of a paste the page saw without it (WebKitGTK gives image data no file). A worker
// waits while the main thread asks the clipboard's owner.
Outcome read_clipboard_image(const TaskCall&) {
  return Outcome::success(features::clipboard_image_reply(framework::blocking_read_clipboard_image()));
}

Outcome show_quick_capture(const TaskCall& call) { return answer(features::show_quick_capture(*call.app)); }
Outcome close_quick_capture(const TaskCall& call) { return answer(features::close_quick_capture(*call.app)); }

// In the order of the command table; a command whose body is not built yet is not listed.
constexpr Command kCommands[] = {
    {"get_api_port", get_api_port, nullptr},
    {"get_llm_port", get_llm_port, nullptr},
    {.name = "webview_create", .in_order = webview_create},
    {.name = "webview_navigate", .in_order = webview_navigate},
    {.name = "webview_set_bounds", .in_order = webview_set_bounds},
    {.name = "webview_set_visible", .in_order = webview_set_visible},
    {.name = "webview_set_corner_radius", .in_order = webview_set_corner_radius},
    {.name = "webview_close", .in_order = webview_close},
    {"get_vault_path", get_vault_path, nullptr},
    {"pick_vault_folder", nullptr, pick_vault_folder},
    {"change_vault", nullptr, change_vault},
    {"get_app_version", get_app_version, nullptr},
    {"check_for_update", nullptr, check_for_update},
    {"install_update", nullptr, install_update},
    {"trash_files", nullptr, trash_files},
    {"reveal_library_file", nullptr, reveal_library_file},
    {"open_library_file", nullptr, open_library_file},
    // On the main thread at once, so the window is shown and focused before the main window goes back.
    {.name = "show_quick_capture", .in_order = show_quick_capture},
    {.name = "close_quick_capture", .in_order = close_quick_capture},
    {"show_native_context_menu", nullptr, show_native_context_menu},
    {"get_llm_model_status", get_llm_model_status, nullptr},
    {"download_llm_model", nullptr, download_llm_model},
    {.name = "take_dropped_files", .in_order = take_dropped_files},
    {"read_clipboard_image", nullptr, read_clipboard_image},
};

}  // namespace

// The arguments are moved out of the call only once a name has matched, so when this returns false
// the framework still holds the call intact for its own answer.
bool dispatch_command(framework::Invoke& call) {
  HALVI_ASSERT_MAIN_THREAD();
  for (const Command& command : kCommands) {
    // The first row with the name wins; a second row with the same name would never run.
    if (command.name != call.command) continue;
    if (command.sync != nullptr) {
      call.reply.send(command.sync(call.app));
      return true;
    }
    // The body gets the same TaskCall as a task would, so a command can change slot without a new
    // signature. Here it lasts only until the body returns, so the body must not keep a reference
    // to it.
    if (command.in_order != nullptr) {
      call.reply.send(command.in_order(TaskCall{call.command, std::move(call.args), &call.window, &call.app}));
      return true;
    }
    // The closure owns its request and its own copy of the reply, so it needs nothing from the
    // Invoke later. Nothing here orders one task after another; a command that depends on the
    // order of calls belongs in the in_order slot.
    framework::WorkerPool::shared().post(
        [task = command.task, reply = call.reply,
         request = TaskCall{call.command, std::move(call.args), &call.window, &call.app}] {
          try {
            reply.send(task(request));
          } catch (const std::exception& error) {
            reply.reject(error.what());  // a worker thread must not end the process
          }
        });
    return true;
  }
  return false;
}

}  // namespace halvi::app
