// The workspace's native side: choices made in the native context menus of the sidebar's rows.
#pragma once

#include <optional>
#include <string>

#include "framework/application.h"

namespace halvi::features {

struct NativeMenuAction {
  std::string context_id;
  std::string item_id;
};

// A context menu item's id is the row's context id, a NUL, then the entry's id (which may itself
// hold NULs); an id without a NUL is no context menu item of ours.
std::optional<NativeMenuAction> parse_native_menu_item_id(const std::string& id);

// The application's menu-event handler: sends `native-menu-action` {contextId, itemId} to every page.
void forward_native_menu_action(framework::AppHandle& app, const framework::MenuEvent& event);

}  // namespace halvi::features
