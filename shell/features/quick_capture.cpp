/*
 * Handles the capture window from building to hiding. The first shortcut press finds no window and
 * only builds a hidden one, which its page then shows through the show command; later presses
 * reuse it, placing it at the pointer and emitting an event before showing it. Windows are looked
 * up by label at each use, and null means there is none yet.
 */
#include "features/quick_capture.h"

#include <algorithm>
#include <ostream>
#include <tuple>

#include "config/identity.h"

namespace halvi::features {
namespace {

framework::Window* quick_capture(framework::AppHandle& app) { return app.window(config::kQuickCaptureWindowLabel); }

void show_and_focus(framework::AppHandle& app, framework::Window& window) {
  window.show();
  window.focus();
  push_main_window_behind(app);
}

}  // namespace

framework::WindowConfig quick_capture_window() {
  framework::WindowConfig window;
  window.label = std::string(config::kQuickCaptureWindowLabel);
  window.url = "index.html?window=quick-capture";
  window.title = "Quick Capture";
  // 420 by 300: both sides come from the offsets, so the position computed below stays centred if
  // an offset changes.
  window.width = 2 * kPointerOffsetX;
  window.height = 2 * kPointerOffsetY;
  window.create_at_start = false;
  window.center = true;
  window.visible = false;
  window.resizable = false;
  window.decorations = false;
  window.transparent = true;
  window.always_on_top = true;
  return window;
}

std::pair<int, int> quick_capture_position(int pointer_x, int pointer_y) {
  // A pointer at (1000, 500) gives (790, 350); one at (100, 100) would give (-110, -50) and is
  // held at (0, 0).
  return {std::max(0, pointer_x - kPointerOffsetX), std::max(0, pointer_y - kPointerOffsetY)};
}

void show_quick_capture_at_cursor(framework::AppHandle& app, framework::ShortcutState state) {
  // The release arrives here too and would otherwise run all this a second time.
  if (state != framework::ShortcutState::pressed) return;
  framework::Window* window = quick_capture(app);
  if (window == nullptr) {
    // Its page shows it once loaded; a failed build leaves the next press to try again.
    app.create_window(quick_capture_window());
    return;
  }
  if (const auto pointer = app.cursor_position()) {
    framework::WindowGeometry place;
    std::tie(place.x, place.y) = quick_capture_position(pointer->first, pointer->second);
    // With the position flag alone, the zero width and height left in `place` are not applied.
    window->apply_geometry(place, framework::kStatePosition);
  }
  app.emit(kQuickCaptureShowEvent, nullptr);
  show_and_focus(app, *window);
}

services::Status show_quick_capture(framework::AppHandle& app) {
  if (framework::Window* window = quick_capture(app)) show_and_focus(app, *window);
  return services::success();
}

services::Status close_quick_capture(framework::AppHandle& app) {
  // Hidden, not destroyed, so the next press takes the reuse path.
  if (framework::Window* window = quick_capture(app)) window->hide();
  return services::success();
}

void push_main_window_behind(framework::AppHandle& app) {
  if (framework::Window* main = app.window(config::kMainWindowLabel)) main->lower();
}

void register_quick_capture_shortcut(framework::AppHandle& app, std::ostream& warnings) {
  if (auto error = app.register_global_shortcut(kQuickCaptureShortcut, show_quick_capture_at_cursor)) {
    warnings << "Warning: could not register the quick-capture shortcut " << kQuickCaptureShortcut << ": " << *error
             << std::endl;
  }
}

}  // namespace halvi::features
