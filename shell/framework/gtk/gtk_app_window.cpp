// The GTK backend's windows: web view settings (the compositing and GPU checks among them),
// transparency, geometry, drops and focus.
#include "framework/gtk/gtk_app_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "framework/bridge.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/menu_gtk.h"
#include "framework/main_thread.h"
#include "framework/platform.h"

namespace halvi::framework::gtk {
namespace {

// WebKit's user-script patterns match hosts without their ports, so the development page's pattern
// names its host only; the bridge still answers nothing but the development URL's own origin.
std::string dev_url_pattern(std::string_view dev_url) {
  const auto host_start = dev_url.find("://");
  if (host_start == std::string_view::npos) return std::string(dev_url);
  const auto path_start = dev_url.find('/', host_start + 3);
  std::string_view host = dev_url.substr(
      host_start + 3, path_start == std::string_view::npos ? std::string_view::npos : path_start - host_start - 3);
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  return std::string(dev_url.substr(0, host_start + 3)) + std::string(host) + "/*";
}

// Without a GPU, WebKit composites each frame with Mesa's software rasteriser, and by default it
// redraws the whole window every frame: the start-up spinner alone kept 60% of a core busy. WebKit
// can redraw only what changed instead (a feature it ships off by default). Not for a view with a
// transparent background: with it, WebKit 2.50 drew such a window anew (shown again, or under a
// compositor) with only the latest change in it, a blinking caret in a blank box, though its own
// snapshot of the page held everything. An opaque view shown the same way is drawn whole.
void composite_changes_only(WebKitSettings* settings) {
  if (has_gpu_render_node("/dev/dri")) return;
  const GOwned<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "UseDamagingInformationForCompositing") {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
}

}  // namespace

GtkAppWindow::GtkAppWindow(GtkApp& app, const WindowConfig& config) : app_(app), config_(config) {
  window_.take(gtk_application_window_new(app.gtk_application()));
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  last_.width = config.width;
  last_.height = config.height;
  last_.decorated = config.decorations;

  content_.reset(webkit_user_content_manager_new());
  const std::string script = bridge_script(app.invoke_key());
  // Only the top frame of our own pages gets the bridge; other pages and every iframe get nothing.
  std::vector<std::string> patterns{app.context().asset_scheme + "://localhost/*"};
  if (!app.dev_url().empty()) patterns.push_back(dev_url_pattern(app.dev_url()));
  std::vector<const char*> allow;
  for (const auto& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  const GOwned<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
  webkit_user_content_manager_add_script(content_.get(), user_script.get());
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), handler.c_str(), nullptr);
  message_.connect(content_.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);

  view_.take(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                          "user-content-manager", content_.get(), "is-controlled-by-automation",
                                          app.automation() ? TRUE : FALSE, nullptr)));
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!config.transparent) composite_changes_only(settings);
  if (kDevelopmentBuild) webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
    apply_transparency();
  }
  overlay_.take(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_.get()), GTK_WIDGET(view_.get()));
  gtk_widget_show(overlay_.get());
  gtk_container_add(GTK_CONTAINER(window), overlay_.get());
  // The menu bar belongs in framed windows; its keys work in every window.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), config.decorations);

  policy_.connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  drag_data_.connect(view_.get(), "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  create_.connect(view_.get(), "create", G_CALLBACK(on_create), this);
  delete_.connect(window, "delete-event", G_CALLBACK(on_delete), this);
  configure_.connect(window, "configure-event", G_CALLBACK(on_configure), this);
  state_.connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  focus_in_.connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
  focus_out_.connect(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
  key_.connect(window, "key-press-event", G_CALLBACK(key_press_page_first), nullptr);
  load_.connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  terminated_.connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

GtkAppWindow::~GtkAppWindow() {
  delete_.disconnect();
  configure_.disconnect();
  state_.disconnect();
  focus_in_.disconnect();
  focus_out_.disconnect();
  message_.disconnect();
  policy_.disconnect();
  create_.disconnect();
  key_.disconnect();
  load_.disconnect();
  terminated_.disconnect();
  if (content_) {
    webkit_user_content_manager_unregister_script_message_handler(content_.get(),
                                                                  std::string(kBridgeHandlerName).c_str());
  }
  gtk_widget_destroy(widget());
}

void GtkAppWindow::load_page() {
  const std::string address = page_address(app_.context().asset_scheme, app_.dev_url(), config_.url);
  webkit_web_view_load_uri(view_.get(), address.c_str());
}

void GtkAppWindow::present_at_creation() {
  if (!config_.visible) {
    gtk_widget_show(GTK_WIDGET(view_.get()));  // ready for its first show, without mapping the window
    return;
  }
  gtk_widget_show_all(widget());
  if (config_.focused) gtk_window_present(gtk_window());
}

void GtkAppWindow::show() {
  if (!gtk_widget_get_realized(widget())) {
    apply_transparency();
    if (config_.center && !position_known_) move_to_centre();
  }
  // A window shown again goes back where it was; X11 window managers may place it anew otherwise.
  if (position_known_ && !gtk_widget_get_visible(widget())) gtk_window_move(gtk_window(), last_.x, last_.y);
  gtk_widget_show_all(widget());
}

// GTK's own centring leaves the place to the window manager, which may choose another (openbox's
// smart placement does); a position the program gives is kept.
void GtkAppWindow::move_to_centre() {
  GdkDisplay* display = gtk_widget_get_display(widget());
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(gtk_window(), &width, &height);
  gtk_window_move(gtk_window(), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// Without the time of the user's input the window manager may refuse the focus to a window that
// comes up while another application is in front.
void GtkAppWindow::focus() { gtk_window_present_with_time(gtk_window(), app_.user_time()); }

void GtkAppWindow::lower() {
  if (GdkWindow* surface = gtk_widget_get_window(widget())) gdk_window_lower(surface);
}

// Seeing through a window needs a compositor: without one its transparent margin would be black,
// so the window is painted opaque in the theme's background instead (the page's own background stays
// transparent over it). The visual is fixed once the window is realized, so the choice is made then.
void GtkAppWindow::apply_transparency() {
  GdkScreen* screen = gtk_widget_get_screen(widget());
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  const bool see_through = rgba != nullptr && gdk_screen_is_composited(screen);
  if (see_through_ == see_through) return;
  see_through_ = see_through;
  gtk_widget_set_visual(widget(), see_through ? rgba : gdk_screen_get_system_visual(screen));
  gtk_widget_set_app_paintable(widget(), see_through ? TRUE : FALSE);
}

WindowFacts GtkAppWindow::facts() const {
  WindowFacts facts;
  GtkWindow* window = gtk_window();
  if (const char* title = gtk_window_get_title(window)) facts.title = title;
  facts.focused = gtk_window_is_active(window);
  facts.resizable = gtk_window_get_resizable(window);
  facts.enabled = gtk_widget_is_sensitive(widget());
  facts.scale_factor = gtk_widget_get_scale_factor(widget());
  GdkWindow* surface = gtk_widget_get_window(widget());
  facts.outer_width = last_.width;
  facts.outer_height = last_.height;
  facts.inner_x = last_.x;
  facts.inner_y = last_.y;
  if (surface != nullptr) {
    const GdkWindowState state = gdk_window_get_state(surface);
    facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0 || config_.always_on_top;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    facts.outer_width = frame.width;
    facts.outer_height = frame.height;
    gdk_window_get_origin(surface, &facts.inner_x, &facts.inner_y);
  }
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &theme_name, nullptr);
  GCharPtr theme(theme_name);
  facts.dark_theme = dark || (theme && g_str_has_suffix(theme.get(), "-dark"));
  return facts;
}

// A press on a page that asks to move the window: the window manager moves it with the pointer
// from where it is now, until the button is let go (GDK moves it itself without a manager). The page
// asks after its press reached it; a button let go by then (a click) starts no move, or the window
// manager would move the window until the next press, holding the keyboard meanwhile (Escape among
// them).
void GtkAppWindow::start_dragging() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget()));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr || !gtk_widget_get_realized(widget())) return;
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, gtk_widget_get_window(widget()), nullptr, &buttons);
  if ((buttons & GDK_BUTTON1_MASK) == 0) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(gtk_window(), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

void GtkAppWindow::toggle_maximize() {
  if (last_.maximized)
    gtk_window_unmaximize(gtk_window());
  else
    gtk_window_maximize(gtk_window());
}

void GtkAppWindow::set_size(int width, int height) {
  if (width <= 0 || height <= 0) return;
  GtkWindow* window = gtk_window();
  // A window the user may not resize ignores a resize; it takes one while it is resizable for the call.
  const bool resizable = gtk_window_get_resizable(window);
  if (!resizable) gtk_window_set_resizable(window, TRUE);
  gtk_window_set_default_size(window, width, height);
  gtk_window_resize(window, width, height);
  if (!resizable) gtk_window_set_resizable(window, FALSE);
  if (!gtk_widget_get_visible(widget())) {
    last_.width = width;
    last_.height = height;
  }
}

WindowGeometry GtkAppWindow::geometry() const {
  WindowGeometry geometry = last_;
  geometry.visible = is_visible();
  geometry.decorated = gtk_window_get_decorated(gtk_window());
  return geometry;
}

void GtkAppWindow::remember_geometry() {
  if (!gtk_widget_get_visible(widget()) || last_.maximized || last_.fullscreen) return;
  gtk_window_get_position(gtk_window(), &last_.x, &last_.y);
  gtk_window_get_size(gtk_window(), &last_.width, &last_.height);
  position_known_ = true;
}

void GtkAppWindow::apply_geometry(const WindowGeometry& geometry, unsigned flags) {
  GtkWindow* window = gtk_window();
  if ((flags & kStateDecorations) != 0) gtk_window_set_decorated(window, geometry.decorated);
  if ((flags & kStateSize) != 0 && geometry.width > 0 && geometry.height > 0) {
    gtk_window_set_default_size(window, geometry.width, geometry.height);
    gtk_window_resize(window, geometry.width, geometry.height);
    last_.width = geometry.width;
    last_.height = geometry.height;
  }
  if ((flags & kStatePosition) != 0) {
    gtk_window_move(window, geometry.x, geometry.y);
    last_.x = geometry.x;
    last_.y = geometry.y;
    position_known_ = true;
  }
  if ((flags & kStateMaximized) != 0) {
    if (geometry.maximized)
      gtk_window_maximize(window);
    else
      gtk_window_unmaximize(window);
  }
  if ((flags & kStateFullscreen) != 0) {
    if (geometry.fullscreen)
      gtk_window_fullscreen(window);
    else
      gtk_window_unfullscreen(window);
  }
  // Visibility is only ever restored towards shown: a window that starts hidden could not be found.
  if ((flags & kStateVisible) != 0 && geometry.visible && gtk_widget_get_realized(widget())) show();
}

bool GtkAppWindow::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri != nullptr && is_own_page(uri, app_.context().asset_scheme, app_.dev_url());
}

void GtkAppWindow::emit(std::string_view event, const EventPayload& payload) { emit_from({}, event, payload); }

void GtkAppWindow::emit_from(std::string_view source_window, std::string_view event, const EventPayload& payload) {
  HALVI_ASSERT_MAIN_THREAD();
  if (!shows_own_page()) return;
  const std::string script = event_delivery_script(event, payload, source_window);
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Child web views are placed in the overlay's own coordinates, which are the page's: there is no
// title bar between them, whatever frame the window manager draws around the window.
WindowFrameMetrics GtkAppWindow::frame_metrics() const {
  WindowFrameMetrics metrics;
  metrics.scale = gtk_widget_get_scale_factor(overlay_.get());
  metrics.inner_y = 0;
  metrics.outer_y = 0;
  return metrics;
}

std::optional<std::string> GtkAppWindow::popup_context_menu(const std::vector<ContextMenuItem>& items) {
  return gtk::popup_context_menu(gtk_window(), items, [app = &app_](const std::string& id) { app->menu_event(id); });
}

void GtkAppWindow::clear_browsing_data() {
  HALVI_ASSERT_MAIN_THREAD();
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view_.get());
  // Timespan 0 means everything, however old; the view keeps the manager alive until it finishes.
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
}

gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  WindowEvent event{WindowEventKind::close_requested};
  window->app_.window_event(*window, event);
  if (!event.close_prevented) window->app_.close_window(window->label());
  return TRUE;  // the window is destroyed through its owner, never behind its back
}

gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const WindowGeometry before = window->last_;
  window->remember_geometry();
  if (before.x != window->last_.x || before.y != window->last_.y) {
    WindowEvent event{WindowEventKind::moved};
    window->app_.window_event(*window, event);
  }
  if (before.width != window->last_.width || before.height != window->last_.height) {
    WindowEvent event{WindowEventKind::resized};
    window->app_.window_event(*window, event);
  }
  return FALSE;
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->last_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  window->last_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean GtkAppWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  WindowEvent event{WindowEventKind::focused};
  window->app_.window_event(*window, event);
  return FALSE;
}

gboolean GtkAppWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  WindowEvent event{WindowEventKind::unfocused};
  window->app_.window_event(*window, event);
  return FALSE;
}

gboolean GtkAppWindow::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                         gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  std::string text;
  if (jsc_value_is_string(message)) {
    GCharPtr value(jsc_value_to_string(message));
    if (value) text = value.get();
  }
  // The reply and the script context stay alive until the single answer is sent on the main thread.
  webkit_script_message_reply_ref(reply);
  JSCContext* script_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  Reply answer([reply, script_context](const Outcome& outcome) {
    run_on_main([reply, script_context, envelope = reply_envelope(outcome)] {
      // Both references taken above end here, on the main thread.
      const GOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> held_reply(reply);
      const GObjectRef<JSCContext> held_context(script_context);
      const GObjectRef<JSCValue> value(jsc_value_new_string(script_context, envelope.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    });
  });
  window->app_.page_message(*window, std::move(text), std::move(answer));
  return TRUE;
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Navigation decisions do not say which frame they are for; the response does, so the window's
    // own page is kept here, while iframes may still show other sites.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (uri == nullptr || !is_own_page(uri, window->app_.context().asset_scheme, window->app_.dev_url())) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
  }
  return FALSE;
}

// WebKitGTK gives a page neither the files nor the file: links of a drag from another application,
// so a page could not tell what was dropped. Its data passes here first (the web view's own handler
// runs after this one); the local files are kept for the page to take once it sees the drop. Can go
// once the page's drop event carries the files.
void GtkAppWindow::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                         gpointer self) {
  const GOwned<gchar*, g_strfreev> uris(gtk_selection_data_get_uris(data));
  if (!uris) return;
  std::vector<std::string> files;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    char* host = nullptr;
    const GCharPtr path(g_filename_from_uri(*uri, &host, nullptr));
    const GCharPtr owned_host(host);
    if (path && (!owned_host || std::string_view(owned_host.get()) == "localhost")) files.emplace_back(path.get());
  }
  static_cast<GtkAppWindow*>(self)->dragged_files_ = std::move(files);
}

void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if (load_event == WEBKIT_LOAD_COMMITTED) window->app_.close_child_views_of(window->label());
  if (load_event != WEBKIT_LOAD_FINISHED || window->page_loaded_ || !window->shows_own_page()) return;
  window->page_loaded_ = true;
  window->app_.page_loaded(*window);
}

void GtkAppWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->app_.close_child_views_of(window->label());
}

GtkWidget* GtkAppWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages never open windows of their own
}

}  // namespace halvi::framework::gtk
