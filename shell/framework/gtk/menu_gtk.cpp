#include "framework/gtk/menu_gtk.h"

#include <webkit2/webkit2.h>

#include <string_view>

#include "framework/gtk/gobject.h"
#include "framework/gtk/other_apps_x11.h"
#include "framework/main_thread.h"

namespace halvi::framework::gtk {
namespace {

struct ItemSpec {
  const char* action;  // application action name, without "app."
  const char* key;     // GTK accelerator, nullptr for none
};

// The platform's standard key equivalents: the platform modifier is Cmd on macOS and Ctrl here.
ItemSpec spec_of(StandardItem kind) {
  switch (kind) {
    case StandardItem::about:
      return {"about", nullptr};
    case StandardItem::hide:
      return {"hide", "<Primary>h"};
    case StandardItem::hide_others:
      return {"hide-others", "<Primary><Alt>h"};
    case StandardItem::show_all:
      return {"show-all", nullptr};
    case StandardItem::quit:
      return {"quit", "<Primary>q"};
    case StandardItem::undo:
      return {"undo", "<Primary>z"};
    case StandardItem::redo:
      return {"redo", "<Primary><Shift>z"};
    case StandardItem::cut:
      return {"cut", "<Primary>x"};
    case StandardItem::copy:
      return {"copy", "<Primary>c"};
    case StandardItem::paste:
      return {"paste", "<Primary>v"};
    case StandardItem::select_all:
      return {"select-all", "<Primary>a"};
    // Ctrl+Cmd+F on macOS would become plain Ctrl+F here, which pages use for finding; F11 is the
    // full-screen key of Linux desktops.
    case StandardItem::fullscreen:
      return {"fullscreen", "F11"};
    case StandardItem::minimize:
      return {"minimize", "<Primary>m"};
    case StandardItem::maximize:
      return {"zoom", nullptr};
    case StandardItem::close_window:
      return {"close-window", "<Primary>w"};
  }
  return {"", nullptr};
}

// The standard texts, "&" marking the mnemonic letter and "{}" the application's name.
std::string_view standard_text(StandardItem kind) {
  switch (kind) {
    case StandardItem::about:
      return "About {}";
    case StandardItem::hide:
      return "Hide {}";
    case StandardItem::hide_others:
      return "Hide Others";
    case StandardItem::show_all:
      return "Show All";
    case StandardItem::quit:
      return "Quit {}";
    case StandardItem::undo:
      return "Undo";
    case StandardItem::redo:
      return "Redo";
    case StandardItem::cut:
      return "Cu&t";
    case StandardItem::copy:
      return "&Copy";
    case StandardItem::paste:
      return "&Paste";
    case StandardItem::select_all:
      return "Select &All";
    case StandardItem::fullscreen:
      return "Toggle Full Screen";
    case StandardItem::minimize:
      return "&Minimize";
    case StandardItem::maximize:
      return "Zoom";
    case StandardItem::close_window:
      return "C&lose Window";
  }
  return {};
}

// GTK marks mnemonics with "_" and writes a literal underscore twice.
std::string gtk_label(std::string_view text, std::string_view app_name) {
  std::string label;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "{}") == 0) {
      for (char c : app_name) label += c == '_' ? std::string("__") : std::string(1, c);
      ++i;
    } else if (text[i] == '&') {
      label += '_';
    } else if (text[i] == '_') {
      label += "__";
    } else {
      label += text[i];
    }
  }
  return label;
}

struct MenuActions {
  GtkApplication* application;
  std::string name;
  std::string version;
  std::vector<unsigned long> hidden_by_us;  // other applications' windows that Hide Others iconified
};

GtkWindow* front_window(GtkApplication* application) { return gtk_application_get_active_window(application); }

// The focused web view (a child web view included), else the window's page view under its overlay.
WebKitWebView* front_web_view(GtkApplication* application) {
  GtkWindow* window = front_window(application);
  if (window == nullptr) return nullptr;
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus != nullptr && WEBKIT_IS_WEB_VIEW(focus)) return WEBKIT_WEB_VIEW(focus);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (child != nullptr && GTK_IS_OVERLAY(child)) child = gtk_bin_get_child(GTK_BIN(child));
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

void run_editing_command(GtkApplication* application, const char* command) {
  if (WebKitWebView* view = front_web_view(application)) webkit_web_view_execute_editing_command(view, command);
}

bool window_state_has(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface != nullptr && (gdk_window_get_state(surface) & flag) != 0;
}

void on_action(GSimpleAction* action, GVariant*, gpointer data) {
  auto* actions = static_cast<MenuActions*>(data);
  GtkApplication* application = actions->application;
  const std::string_view name = g_action_get_name(G_ACTION(action));
  GtkWindow* window = front_window(application);

  if (name == "quit") {
    // The run loop's end delivers the final exit, which stops the child servers.
    g_application_quit(G_APPLICATION(application));
  } else if (name == "about") {
    gtk_show_about_dialog(window, "program-name", actions->name.c_str(), "version", actions->version.c_str(), "modal",
                          TRUE, "destroy-with-parent", TRUE, nullptr);
  } else if (name == "hide-others") {
    const auto hidden = iconify_other_applications(application);
    actions->hidden_by_us.insert(actions->hidden_by_us.end(), hidden.begin(), hidden.end());
  } else if (name == "hide" || name == "show-all") {
    // Linux has no hidden applications; iconified windows are the nearest, and the taskbar or Show
    // All brings them back, over the other applications' windows it shows again.
    if (name == "show-all") {
      restore_other_applications(actions->hidden_by_us);
      actions->hidden_by_us.clear();
    }
    for (GList* it = gtk_application_get_windows(application); it != nullptr; it = it->next) {
      GtkWindow* each = GTK_WINDOW(it->data);
      if (!gtk_widget_get_visible(GTK_WIDGET(each))) continue;
      if (name == "hide") {
        gtk_window_iconify(each);
      } else {
        gtk_window_deiconify(each);
        gtk_window_present(each);
      }
    }
  } else if (name == "undo") {
    run_editing_command(application, WEBKIT_EDITING_COMMAND_UNDO);
  } else if (name == "redo") {
    run_editing_command(application, WEBKIT_EDITING_COMMAND_REDO);
  } else if (name == "cut") {
    run_editing_command(application, WEBKIT_EDITING_COMMAND_CUT);
  } else if (name == "copy") {
    run_editing_command(application, WEBKIT_EDITING_COMMAND_COPY);
  } else if (name == "paste") {
    run_editing_command(application, WEBKIT_EDITING_COMMAND_PASTE);
  } else if (name == "select-all") {
    run_editing_command(application, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  } else if (window == nullptr) {
    return;
  } else if (name == "fullscreen") {
    if (window_state_has(window, GDK_WINDOW_STATE_FULLSCREEN))
      gtk_window_unfullscreen(window);
    else
      gtk_window_fullscreen(window);
  } else if (name == "minimize") {
    gtk_window_iconify(window);
  } else if (name == "zoom") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  } else if (name == "close-window") {
    // A close request like the title bar's button, so the window-event handler decides.
    gtk_window_close(window);
  }
}

// What a shown context menu needs until it goes: the items' ids by position and where a choice goes.
struct ContextMenuChoice {
  std::vector<std::string> ids;
  std::function<void(const std::string&)> chosen;
};

constexpr const char* kChoiceKey = "halvi-context-menu";
constexpr const char* kIndexKey = "halvi-context-menu-index";

void on_context_item(GtkMenuItem* item, gpointer) {
  GtkWidget* menu = gtk_widget_get_parent(GTK_WIDGET(item));
  auto* choice =
      menu != nullptr ? static_cast<ContextMenuChoice*>(g_object_get_data(G_OBJECT(menu), kChoiceKey)) : nullptr;
  if (choice == nullptr) return;
  const auto index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kIndexKey));
  if (index < choice->ids.size() && choice->chosen) choice->chosen(choice->ids[index]);
}

gboolean destroy_widget(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

// The menu closes before its item activates, so it goes only once the loop is idle again.
void on_context_menu_closed(GtkMenuShell* menu, gpointer) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_widget, g_object_ref(menu), g_object_unref);
}

}  // namespace

std::optional<std::string> popup_context_menu(GtkWindow* window, const std::vector<ContextMenuItem>& items,
                                              std::function<void(const std::string&)> chosen) {
  HALVI_ASSERT_MAIN_THREAD();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window))) return std::string("the window is not shown");
  if (items.empty()) return std::string("the menu has no items");

  GtkWidget* menu = gtk_menu_new();
  auto* choice = new ContextMenuChoice{{}, std::move(chosen)};
  g_object_set_data_full(G_OBJECT(menu), kChoiceKey, choice,
                         [](gpointer data) { delete static_cast<ContextMenuChoice*>(data); });
  for (const ContextMenuItem& item : items) {
    if (item.separator_before) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    g_object_set_data(G_OBJECT(entry), kIndexKey, GUINT_TO_POINTER(choice->ids.size()));
    choice->ids.push_back(item.id);
    g_signal_connect(entry, "activate", G_CALLBACK(on_context_item), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window), nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_context_menu_closed), nullptr);

  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
  GdkRectangle at{0, 0, 1, 1};
  if (pointer != nullptr) gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
  gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return std::nullopt;
}

std::optional<std::string> install_menu_bar(GtkApplication* application, const Menu& menu, const AppContext& context) {
  HALVI_ASSERT_MAIN_THREAD();
  if (application == nullptr) return std::string("the application menu needs a running application");
  // One record for the life of the process: the actions keep pointing at it.
  static MenuActions record{application, context.product_name, context.version};
  MenuActions* actions = &record;

  GObjectRef<GMenu> bar(g_menu_new());
  for (const Submenu& submenu : menu.submenus) {
    GObjectRef<GMenu> items(g_menu_new());
    GObjectRef<GMenu> section(g_menu_new());
    const auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section.reset(g_menu_new());
    };
    for (const MenuEntry& entry : submenu.entries) {
      if (!entry.item) {
        close_section();
        continue;
      }
      const ItemSpec spec = spec_of(*entry.item);
      if (*spec.action == '\0') return std::string("unknown standard menu item");
      const std::string label = gtk_label(standard_text(*entry.item), context.product_name);
      // A disabled submenu's items name no action, which GTK shows as insensitive.
      const std::string detailed =
          submenu.enabled ? std::string("app.") + spec.action : std::string("app.disabled-item");
      g_menu_append(section.get(), label.c_str(), detailed.c_str());

      if (g_action_map_lookup_action(G_ACTION_MAP(application), spec.action) == nullptr) {
        GObjectRef<GSimpleAction> action(g_simple_action_new(spec.action, nullptr));
        g_signal_connect(action.get(), "activate", G_CALLBACK(on_action), actions);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
      }
      const std::string action_name = std::string("app.") + spec.action;
      const char* keys[] = {spec.key, nullptr};
      const char* none[] = {nullptr};
      gtk_application_set_accels_for_action(application, action_name.c_str(), spec.key != nullptr ? keys : none);
    }
    close_section();
    g_menu_append_submenu(bar.get(), submenu.title.c_str(), G_MENU_MODEL(items.get()));
  }
  gtk_application_set_menubar(application, G_MENU_MODEL(bar.get()));
  // GTK 3 windows read the application's menu bar only when realized or when this setting
  // changes, and the main window exists before the menu; a notification makes them read it now.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_notify(G_OBJECT(settings), "gtk-shell-shows-menubar");
  return std::nullopt;
}

gboolean key_press_page_first(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;  // GTK's own order
  // The web view takes every key at first and answers later; a key its page did not handle comes
  // back through here once more, and the web view then lets it pass to the accelerators.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (!gtk_window_activate_key(window, event)) gtk_bindings_activate_event(G_OBJECT(window), event);
  // Never GTK's default handler too: it would hand the key to the web view a second time.
  return TRUE;
}

}  // namespace halvi::framework::gtk
