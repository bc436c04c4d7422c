// Quick capture's native side: the system-wide shortcut, the small always-on-top capture window it
// brings up next to the pointer, the two commands through which that window's page shows and hides
// itself, and sending the main window behind it.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>

#include "framework/application.h"
#include "services/result.h"

namespace halvi::features {

inline constexpr const char* kQuickCaptureShortcut = "CommandOrControl+Shift+Space";
inline constexpr const char* kQuickCaptureShowEvent = "quick-capture-show";
// Half the window's size at creation, so the pointer falls on the middle of a new window.
inline constexpr int kPointerOffsetX = 210;
inline constexpr int kPointerOffsetY = 150;

// The window the first press builds: hidden until its page has loaded, centred, undecorated,
// transparent, kept above the others and not resizable.
framework::WindowConfig quick_capture_window();

// The window's top-left corner for a pointer at (x, y): the pointer on its middle, never left of or
// above the screen's origin.
std::pair<int, int> quick_capture_position(int pointer_x, int pointer_y);

// The shortcut's handler, on the main thread: builds the window on the first press (its page shows
// it once loaded); later presses move it to the pointer, tell its page to start afresh, show and
// focus it, and send the main window behind it.
void show_quick_capture_at_cursor(framework::AppHandle& app, framework::ShortcutState state);

// The page's commands, on the main thread. No window yet is no failure.
services::Status show_quick_capture(framework::AppHandle& app);
services::Status close_quick_capture(framework::AppHandle& app);

// The main window goes behind the others; the focus stays where it is.
void push_main_window_behind(framework::AppHandle& app);

// A setup step. The application works without the shortcut, so a failure to get it (another
// application holds the keys, or there is no X11 display) is only a warning on `warnings`.
void register_quick_capture_shortcut(framework::AppHandle& app, std::ostream& warnings);

}  // namespace halvi::features
