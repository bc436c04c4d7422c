/*
 * Reacts to window close requests and to the run loop's events. Because a closed window is only
 * hidden, a later reopen, file or link can bring the same main window back. The events that end
 * the application stop the child servers instead.
 */
#include "app/run_events.h"

#include <string_view>

#include "services/setup.h"

namespace halvi::app {
namespace {

constexpr std::string_view kMainWindow = "main";

// Does nothing when no window has this label. Showing comes first, since a hidden window cannot
// take the focus.
void show_main_window(framework::AppHandle& app) {
  if (framework::Window* main = app.window(kMainWindow)) {
    main->show();
    main->focus();
  }
}

}  // namespace

void hide_window_on_close(framework::Window& window, framework::WindowEvent& event) {
  if (event.kind != framework::WindowEventKind::close_requested) return;
  window.hide();
  event.prevent_close();
}

void handle_run_event(framework::AppHandle& app, const framework::RunEvent& event) {
  switch (event.kind) {
    case framework::RunEventKind::exit_requested:
    case framework::RunEventKind::exit:
      // Runs on both when a page asks for the exit; the second finds nothing left to stop.
      services::stop_child_servers(app);
      break;
    case framework::RunEventKind::reopen:
      show_main_window(app);
      break;
    case framework::RunEventKind::opened_urls: {
      // One event may carry both files and links, so each list is tested on its own and an empty
      // one emits nothing.
      if (!event.files.empty()) {
        show_main_window(app);
        app.emit("dock-files-dropped", event.files);
      }
      if (!event.urls.empty()) {
        show_main_window(app);
        app.emit("native-opened-urls", event.urls);
      }
      break;
    }
    case framework::RunEventKind::ready:
      break;
  }
}

}  // namespace halvi::app
