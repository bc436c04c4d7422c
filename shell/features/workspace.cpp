/*
 * Carries a row's identity through a native menu and back. Each entry's id is packed together with
 * the row's context id, the menu event returns that string, and the parser splits it before the
 * choice goes to the pages. A clipboard picture is also turned into JSON here.
 */
#include "features/workspace.h"

#include "framework/main_thread.h"
#include "framework/text.h"

namespace halvi::features {

std::string native_menu_item_id(const std::string& context_id, const std::string& item_id) {
  // The NUL is added as a char; written as a string literal it would count as empty and add
  // nothing.
  return context_id + '\0' + item_id;
}

services::Status show_native_context_menu(framework::AppHandle& app, const std::string& window_label,
                                          std::vector<NativeMenuItem> items, std::string context_id) {
  // With context `a`, NUL, `b` and entry `open`, the parser would cut at the first NUL and report
  // context `a`.
  if (context_id.find('\0') != std::string::npos) {
    return services::failure(
        "invalid args `contextId` for command `show_native_context_menu`: a context id cannot hold a NUL character");
  }
  framework::run_on_main([&app, window_label, items = std::move(items), context_id = std::move(context_id)] {
    // Looked up only now, since the window may have gone while the menu was queued.
    framework::Window* window = app.window(window_label);
    if (window == nullptr) return;
    std::vector<framework::ContextMenuItem> entries;
    for (const NativeMenuItem& item : items) {
      entries.push_back({native_menu_item_id(context_id, item.id), item.label, item.separator_before});
    }
    (void)window->popup_context_menu(entries);  // a menu that cannot be shown is not reported
  });
  return services::success();
}

std::optional<NativeMenuAction> parse_native_menu_item_id(const std::string& id) {
  const auto separator = id.find('\0');
  if (separator == std::string::npos) return std::nullopt;
  return NativeMenuAction{id.substr(0, separator), id.substr(separator + 1)};
}

void forward_native_menu_action(framework::AppHandle& app, const framework::MenuEvent& event) {
  const auto action = parse_native_menu_item_id(event.id);
  // An id without a NUL did not come from a row's menu and is dropped.
  if (!action) return;
  app.emit("native-menu-action", framework::Json{{"contextId", action->context_id}, {"itemId", action->item_id}});
}

framework::Json clipboard_image_reply(const std::optional<framework::ClipboardImage>& image) {
  if (!image) return nullptr;
  return framework::Json{{"mime", image->mime}, {"data", framework::encode_base64(image->bytes)}};
}

}  // namespace halvi::features
