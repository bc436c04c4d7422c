// The workspace's native side: choices made in the native context menus of the sidebar's rows, and
// the clipboard's picture for a paste the page saw without it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/clipboard.h"
#include "services/result.h"

namespace halvi::features {

// One entry of a row's context menu, as the page sends it.
struct NativeMenuItem {
  std::string id;
  std::string label;
  bool destructive = false;  // accepted; native menus draw every entry alike
  bool separator_before = false;
};

// The native item id of an entry: the context id, a NUL, the entry's id.
std::string native_menu_item_id(const std::string& context_id, const std::string& item_id);

// Queues the menu for the main thread, to pop up at the pointer over the calling window, and answers
// at once; the choice comes back later as `native-menu-action`. A context id holding a NUL would
// hand the choice to another row, so it is refused.
services::Status show_native_context_menu(framework::AppHandle& app, const std::string& window_label,
                                          std::vector<NativeMenuItem> items, std::string context_id);

struct NativeMenuAction {
  std::string context_id;
  std::string item_id;
};

// A context menu item's id is the row's context id, a NUL, then the entry's id (which may itself
// hold NULs); an id without a NUL is no context menu item of ours.
std::optional<NativeMenuAction> parse_native_menu_item_id(const std::string& id);

// The application's menu-event handler: sends `native-menu-action` {contextId, itemId} to every page.
void forward_native_menu_action(framework::AppHandle& app, const framework::MenuEvent& event);

// The reply to `read_clipboard_image`: {mime, data} with the picture's bytes as Base64, or null when
// the clipboard holds no picture.
framework::Json clipboard_image_reply(const std::optional<framework::ClipboardImage>& image);

}  // namespace halvi::features
