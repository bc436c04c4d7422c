/*
 * Turns shortcut text into keybinder accelerators and keeps one handler for each grabbed
 * combination. The accelerator string is both what keybinder grabs and the key of `bindings_`, so
 * binding and unbinding must build it the same way. Keybinder holds a raw pointer to the map's
 * heap-allocated entry and hands it back at a press, so an entry has to outlive its grab.
 */
#include "framework/gtk/global_keys_gtk.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace halvi::framework::gtk {
namespace {

std::string key_name(const std::string& key) {
  static const std::map<std::string, std::string> names{
      {"enter", "Return"},   {"tab", "Tab"},       {"escape", "Escape"},      {"backspace", "BackSpace"},
      {"delete", "Delete"},  {"insert", "Insert"}, {"home", "Home"},          {"end", "End"},
      {"pageup", "Page_Up"}, {"up", "Up"},         {"pagedown", "Page_Down"}, {"down", "Down"},
      {"left", "Left"},      {"right", "Right"}};
  if (const auto it = names.find(key); it != names.end()) return it->second;
  // The length check keeps the letter "f" as it is, while "f5" becomes "F5".
  if (key.size() > 1 && key[0] == 'f') return "F" + key.substr(1);
  return key;  // "space", letters and digits are their own names
}

bool display_is_x11() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

}  // namespace

// Modifiers are appended in a fixed order, so equal shortcuts share one map key: control, shift
// and "pageup" give "<Ctrl><Shift>Page_Up".
std::string keybinder_accelerator(const Shortcut& shortcut) {
  std::string accelerator;
  if (shortcut.control) accelerator += "<Ctrl>";
  if (shortcut.shift) accelerator += "<Shift>";
  if (shortcut.alt) accelerator += "<Alt>";
  if (shortcut.super) accelerator += "<Super>";
  return accelerator + key_name(shortcut.key);
}

GlobalKeys::~GlobalKeys() {
  // Runs before the map is destroyed, while the entries keybinder points at still exist.
  for (const auto& [accelerator, binding] : bindings_) keybinder_unbind_all(accelerator.c_str());
}

std::optional<std::string> GlobalKeys::bind(const std::string& shortcut, std::function<void()> pressed) {
  const auto parsed = parse_shortcut(shortcut);
  if (!parsed) return std::string("\"" + shortcut + "\" is no key combination");
  if (!display_is_x11()) return std::string("system-wide shortcuts need an X11 display");
  // Reached only on an X11 display, and done once per object.
  if (!initialised_) {
    keybinder_init();
    initialised_ = true;
  }
  if (!keybinder_supported()) return std::string("the display does not support system-wide shortcuts");
  const std::string accelerator = keybinder_accelerator(*parsed);
  if (auto it = bindings_.find(accelerator); it != bindings_.end()) {
    // The grab and the entry's address stay as they are; only the handler changes.
    it->second->pressed = std::move(pressed);
    return std::nullopt;
  }
  auto binding = std::make_unique<Binding>(Binding{this, std::move(pressed)});
  if (!keybinder_bind(accelerator.c_str(), on_key, binding.get())) {
    return std::string("the keys " + accelerator + " are taken by another application");
  }
  bindings_.emplace(accelerator, std::move(binding));
  return std::nullopt;
}

void GlobalKeys::unbind(const std::string& shortcut) {
  const auto parsed = parse_shortcut(shortcut);
  if (!parsed) return;
  const auto it = bindings_.find(keybinder_accelerator(*parsed));
  if (it == bindings_.end()) return;
  // Ungrabbed before the erase, which frees both the accelerator text and the entry.
  keybinder_unbind_all(it->first.c_str());
  bindings_.erase(it);
}

void GlobalKeys::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  // Stored before the handler runs, so a window it presents can use this press's time.
  binding->owner->last_press_time_ = keybinder_get_current_event_time();
  // A copy: the handler may unbind its own combination.
  const auto pressed = binding->pressed;
  if (pressed) pressed();
}

}  // namespace halvi::framework::gtk
