// The default window icon, kept raw in the application context.
#pragma once

#include <cstdint>
#include <vector>

namespace halvi::config {

inline constexpr int kWindowIconSize = 1024;

// kWindowIconSize squared RGBA pixels, 4 bytes each.
std::vector<std::uint8_t> default_window_icon_rgba();

}  // namespace halvi::config
