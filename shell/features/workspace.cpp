#include "features/workspace.h"

namespace halvi::features {

std::optional<NativeMenuAction> parse_native_menu_item_id(const std::string& id) {
  const auto separator = id.find('\0');
  if (separator == std::string::npos) return std::nullopt;
  return NativeMenuAction{id.substr(0, separator), id.substr(separator + 1)};
}

void forward_native_menu_action(framework::AppHandle& app, const framework::MenuEvent& event) {
  const auto action = parse_native_menu_item_id(event.id);
  if (!action) return;
  app.emit("native-menu-action", framework::Json{{"contextId", action->context_id}, {"itemId", action->item_id}});
}

}  // namespace halvi::features
