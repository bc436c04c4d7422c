// The application menu bar on GTK: a GMenu model on the GtkApplication, one application action per
// standard item, and the items' keys as the application's accelerators.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "framework/app_context.h"
#include "framework/menu.h"

namespace halvi::framework::gtk {

// Replaces the menu bar of every application window; the first failure is returned.
std::optional<std::string> install_menu_bar(GtkApplication* application, const Menu& menu, const AppContext& context);

// Lets the focused web view see a key first and runs the menu's keys only for keys its page left
// alone (GTK would otherwise run accelerators before the page ever sees them). Connected to each
// window's key-press-event.
gboolean key_press_page_first(GtkWidget* window, GdkEventKey* event, gpointer);

}  // namespace halvi::framework::gtk
