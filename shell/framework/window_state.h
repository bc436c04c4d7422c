// Window state kept between runs: each tracked window's size, position, maximized, visible,
// decorations and full-screen state in `.window-state.json`, keyed by window label.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "framework/application.h"

namespace halvi::framework {

inline constexpr const char* kWindowStateFileName = ".window-state.json";

using WindowStates = std::map<std::string, WindowGeometry>;

// A missing or damaged file gives no states; a damaged entry is skipped.
WindowStates read_window_states(const std::filesystem::path& file);
// Written to a temporary file and renamed over the old one. False when it could not be written.
bool write_window_states(const std::filesystem::path& file, const WindowStates& states);

// Tracks every window; restores a window's saved state when it is created and saves all windows when
// one asks to close and when the application ends. `folder` is where the file lives.
std::unique_ptr<Plugin> window_state_plugin(std::filesystem::path folder, unsigned flags = kStateAll);

}  // namespace halvi::framework
