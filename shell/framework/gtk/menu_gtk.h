// The application menu bar on GTK: a GMenu model on the GtkApplication, one application action per
// standard item, and the items' keys as the application's accelerators.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_context.h"
#include "framework/menu.h"

namespace halvi::framework::gtk {

// Replaces the menu bar of every application window; the first failure is returned.
std::optional<std::string> install_menu_bar(GtkApplication* application, const Menu& menu, const AppContext& context);

// Pops `items` up as a menu at the pointer's place over `window`. A menu shown from queued work has no
// triggering event to take the place from, so the pointer is asked directly. `chosen` gets the id of
// the item the user picks; closing the menu otherwise calls nothing.
std::optional<std::string> popup_context_menu(GtkWindow* window, const std::vector<ContextMenuItem>& items,
                                              std::function<void(const std::string&)> chosen);

// Lets the focused web view see a key first and runs the menu's keys only for keys its page left
// alone (GTK would otherwise run accelerators before the page ever sees them). Connected to each
// window's key-press-event.
gboolean key_press_page_first(GtkWidget* window, GdkEventKey* event, gpointer);

}  // namespace halvi::framework::gtk
