// The application's menu bar, described without the window system: submenus of the platform's
// standard items. The backend gives every kind its standard text, key equivalent and action.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvi::framework {

enum class StandardItem {
  about,
  hide,
  hide_others,
  show_all,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
  close_window,
};

// An entry of a submenu: a standard item, or a separator when `item` is empty.
struct MenuEntry {
  std::optional<StandardItem> item;

  static MenuEntry standard(StandardItem kind) { return MenuEntry{kind}; }
  static MenuEntry separator() { return MenuEntry{}; }
};

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// An entry of a context menu: enabled, without a key equivalent; choosing it sends `id` to the
// application's menu-event handler.
struct ContextMenuItem {
  std::string id;
  std::string label;
  bool separator_before = false;
};

}  // namespace halvi::framework
