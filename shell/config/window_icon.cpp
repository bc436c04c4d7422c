#include "config/window_icon.h"

#include <cstddef>

namespace halvi::config {

std::vector<std::uint8_t> default_window_icon_rgba() {
  // A plain tile in the brand's warm amber; drawn here so no image blob sits in the repository.
  constexpr std::uint8_t kRgba[4] = {0xE0, 0x8A, 0x3C, 0xFF};
  constexpr std::size_t kPixels = static_cast<std::size_t>(kWindowIconSize) * kWindowIconSize;
  std::vector<std::uint8_t> rgba(kPixels * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = kRgba[i % 4];
  return rgba;
}

}  // namespace halvi::config
