// System-wide key combinations on X11, grabbed on the root window through keybinder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/global_shortcut.h"

namespace halvi::framework::gtk {

// keybinder's name of the combination, as "<Ctrl><Shift>space".
std::string keybinder_accelerator(const Shortcut& shortcut);

class GlobalKeys {
 public:
  GlobalKeys() = default;
  ~GlobalKeys();
  GlobalKeys(const GlobalKeys&) = delete;
  GlobalKeys& operator=(const GlobalKeys&) = delete;

  // `pressed` runs on the main thread at each press; an error text when the combination cannot be
  // read or grabbed (another client holds it, or the display is not X11). Binding a combination
  // again replaces its handler.
  std::optional<std::string> bind(const std::string& shortcut, std::function<void()> pressed);
  void unbind(const std::string& shortcut);

  // The X server's time of the latest press, which presenting a window needs so the window manager's
  // focus-stealing guard lets it take the focus; 0 before any.
  std::uint32_t last_press_time() const { return last_press_time_; }

 private:
  struct Binding {
    GlobalKeys* owner;
    std::function<void()> pressed;
  };
  static void on_key(const char* keystring, void* binding);

  std::map<std::string, std::unique_ptr<Binding>> bindings_;  // by keybinder's accelerator
  std::uint32_t last_press_time_ = 0;
  bool initialised_ = false;
};

}  // namespace halvi::framework::gtk
