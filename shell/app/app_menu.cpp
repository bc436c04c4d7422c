/*
 * Describes the menu bar as plain data, then hands it to the framework. Building the menu touches
 * no application state, so the result depends only on the name passed in; the installing step
 * takes that name from the application's context and passes an error back to its caller.
 */
#include "app/app_menu.h"

namespace halvi::app {

// Only the first submenu's title follows app_name; the other titles are fixed, whatever the
// product is called.
framework::Menu app_menu(const std::string& app_name) {
  using framework::MenuEntry;
  using framework::StandardItem;
  const auto item = MenuEntry::standard;
  const auto separator = MenuEntry::separator;
  framework::Menu menu;
  menu.submenus.push_back(
      {app_name,
       true,
       {item(StandardItem::about), separator(), item(StandardItem::hide), item(StandardItem::hide_others),
        item(StandardItem::show_all), separator(), item(StandardItem::quit)}});
  menu.submenus.push_back({"Edit",
                           true,
                           {item(StandardItem::undo), item(StandardItem::redo), separator(), item(StandardItem::cut),
                            item(StandardItem::copy), item(StandardItem::paste), item(StandardItem::select_all)}});
  menu.submenus.push_back({"View", true, {item(StandardItem::fullscreen)}});
  menu.submenus.push_back(
      {"Window",
       true,
       {item(StandardItem::minimize), item(StandardItem::maximize), separator(), item(StandardItem::close_window)}});
  return menu;
}

std::optional<std::string> install_app_menu(framework::AppHandle& app) {
  return app.set_application_menu(app_menu(app.context().product_name));
}

}  // namespace halvi::app
