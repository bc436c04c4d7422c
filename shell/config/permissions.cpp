/*
 * Turns a static table of plugins and their command names into the grants the framework is given.
 * The table is flattened into "plugin|command" strings, and permission_grants gathers these with
 * the two window labels and the file-system scope. A command is granted or withdrawn by editing
 * the table alone, since the functions below name none themselves.
 */
#include "config/permissions.h"

#include <string_view>
#include <utility>
#include <vector>

#include "config/identity.h"

namespace halvi::config {
namespace {

// The views point at string literals, which last as long as the program, so a row owns no text.
struct CommandGroup {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// The core rows are the framework's read-only and listener sets, plus `window|set_size` (the
// quick-capture page fits its window to its content) and `window|start_dragging` (drag regions).
const std::vector<CommandGroup>& granted_command_table() {
  // Built on the first call and kept until exit, so the returned reference stays valid and the
  // rows are not copied.
  static const std::vector<CommandGroup> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "set_size",
        "start_dragging",
        "theme",
        "title"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"confirm", "open"}},
      {"fs", {"mkdir", "open", "remove", "write", "write_file"}},
      {"global-shortcut", {"register", "unregister"}},
      {"process", {"restart"}},
      {"shell", {"open"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
  };
  return table;
}

}  // namespace

// Pairs each row's plugin with each of its names, in table order: the row for "process" gives
// "process|restart". A name listed twice would come out twice, as nothing is filtered here.
std::vector<std::string> granted_plugin_commands() {
  std::vector<std::string> commands;
  for (const auto& [plugin, names] : granted_command_table()) {
    for (auto name : names) {
      std::string command(plugin);
      command += '|';
      command += name;
      commands.push_back(std::move(command));
    }
  }
  return commands;
}

framework::PermissionGrants permission_grants() {
  framework::PermissionGrants grants;
  // Labels and commands are stored side by side, not paired, so a command added for one page is
  // granted to the other as well.
  grants.window_labels = {std::string(kMainWindowLabel), std::string(kQuickCaptureWindowLabel)};
  // The loop keeps the returned vector alive until it ends, so its strings can be moved out
  // instead of copied.
  for (auto& command : granted_plugin_commands()) grants.commands.insert(std::move(command));
  // The first pattern names the folder itself, the second what lies below it; the placeholder is
  // passed on unexpanded.
  grants.fs_scope = {"$TEMP", "$TEMP/**"};
  return grants;
}

}  // namespace halvi::config
