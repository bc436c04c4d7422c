// The GTK3 + WebKitGTK backend: GtkApplication for the run loop, one GtkApplicationWindow with a
// WebKitWebView per window label, the asset scheme, the page bridge and automation for tests.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <future>
#include <map>
#include <utility>

#include "framework/asset_protocol.h"
#include "framework/backend.h"
#include "framework/bridge.h"
#include "framework/downloads.h"
#include "framework/gtk/child_view_gtk.h"
#include "framework/gtk/downloads_gtk.h"
#include "framework/gtk/global_keys_gtk.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/menu_gtk.h"
#include "framework/main_thread.h"
#include "framework/opened.h"
#include "framework/platform.h"
#include "framework/plugins.h"
#include "framework/single_instance.h"
#include "framework/text.h"
#include "framework/worker_pool.h"

namespace halvi::framework::gtk {
namespace {

constexpr const char* kAutomationFlag = "--automation";

#ifdef HALVI_DEVELOPMENT
constexpr bool kDevelopmentBuild = true;
#else
constexpr bool kDevelopmentBuild = false;
#endif

class GtkApp;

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

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(GtkApp& app, const WindowConfig& config);
  ~GtkAppWindow() override;

  const std::string& label() const override { return config_.label; }
  void show() override;
  void hide() override { gtk_widget_hide(widget()); }
  void focus() override;
  bool is_visible() const override { return gtk_widget_get_visible(widget()); }
  void set_size(int width, int height) override;
  void set_title(const std::string& title) override { gtk_window_set_title(gtk_window(), title.c_str()); }
  WindowGeometry geometry() const override;
  void apply_geometry(const WindowGeometry& geometry, unsigned flags) override;
  void emit(std::string_view event, const EventPayload& payload) override;
  void emit_from(std::string_view source_window, std::string_view event, const EventPayload& payload) override;
  void clear_browsing_data() override;
  void reload() override { webkit_web_view_reload(view_.get()); }
  WindowFrameMetrics frame_metrics() const override;
  std::optional<std::string> popup_context_menu(const std::vector<ContextMenuItem>& items) override;
  WindowFacts facts() const override;
  void start_dragging() override;
  void toggle_maximize() override;
  std::vector<std::string> take_dropped_files() override { return std::exchange(dragged_files_, {}); }
  void lower() override;

  WebKitWebView* web_view() const { return view_.get(); }
  GtkOverlay* overlay() const { return GTK_OVERLAY(overlay_.get()); }
  bool shows_own_page() const;
  void load_page();
  void present_at_creation();
  bool page_loaded() const { return page_loaded_; }

 private:
  GtkWidget* widget() const { return window_.get(); }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  void remember_geometry();
  void apply_transparency();
  void move_to_centre();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                    gpointer self);

  GtkApp& app_;
  WindowConfig config_;
  GObjectRef<GtkWidget> window_;
  GObjectRef<GtkWidget> overlay_;  // the page view, with the child web views laid over it
  GObjectRef<WebKitUserContentManager> content_;
  GObjectRef<WebKitWebView> view_;
  WindowGeometry last_;
  bool position_known_ = false;
  bool page_loaded_ = false;
  std::optional<bool> see_through_;  // for a transparent window: whether a compositor shows what is below
  SignalConnection delete_, configure_, state_, focus_in_, focus_out_, message_, policy_, create_, key_, load_;
  SignalConnection drag_data_, terminated_;
  // The local files of the drag last over the page, for the page to ask for after its drop.
  std::vector<std::string> dragged_files_;
};

class GtkApp final : public App, public AppHandle {
 public:
  GtkApp(AppDefinition definition, AppContext context, bool automation);
  ~GtkApp() override {
    if (memory_release_ != 0) g_source_remove(memory_release_);  // a release still waiting
  }

  // App
  [[noreturn]] void run(RunEventHandler handler) override;

  // AppHandle
  const AppContext& context() const override { return context_; }
  StateRegistry& state() override { return state_; }
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  Window* create_window(const WindowConfig& config) override;
  ChildView* child_view(std::string_view label) override;
  std::variant<ChildView*, std::string> add_child_view(Window& parent, const std::string& label, const std::string& url,
                                                       const ChildViewRect& rect, ChildViewHandlers handlers) override;
  void close_child_view(std::string_view label) override;
  void emit(std::string_view event, const EventPayload& payload) override;
  void request_exit(int code) override;
  void request_restart() override;
  std::optional<std::string> set_application_menu(const Menu& menu) override;
  std::vector<Monitor> monitors() override;
  std::optional<std::pair<int, int>> cursor_position() override;
  std::optional<std::string> register_global_shortcut(const std::string& shortcut,
                                                      std::function<void(AppHandle&, ShortcutState)> handler) override;
  void unregister_global_shortcut(const std::string& shortcut) override { global_keys_.unbind(shortcut); }

  // The time of the user's latest input, for presenting a window so the window manager gives it the
  // focus: the event being handled, else the latest global shortcut's press.
  guint32 user_time() const;
  WebKitWebContext* web_context() const { return web_context_.get(); }
  GtkApplication* gtk_application() const { return application_.get(); }
  bool automation() const { return automation_; }
  std::string_view dev_url() const { return kDevelopmentBuild ? std::string_view(context_.dev_url) : ""; }
  std::string page_origins() const override { return framework::page_origins(context_.asset_scheme, dev_url()); }
  const std::string& invoke_key() const { return definition_.invoke_key; }

  void window_event(GtkAppWindow& window, WindowEvent& event);
  void page_loaded(GtkAppWindow& window);
  void close_window(const std::string& label);
  // The window's page is gone (another document took its place, or its web process ended): so are
  // the child web views it laid over itself, which no page of the window knows any more.
  void close_child_views_of(const std::string& window_label);
  void page_message(GtkAppWindow& window, std::string text, Reply reply);
  void menu_event(const std::string& id);

 private:
  void start_web_context();
  GObjectListPtr scaled_window_icons() const;
  void become_ready();
  void run_event(const RunEvent& event);
  void final_exit();
  void release_memory_when_quiet();
  void handover(std::vector<std::string> urls);
  void deliver_opened(RunEvent opened);
  void deliver_opened_files(GFile** files, gint count);
  void close_child_view(std::unique_ptr<GtkChildView> child);

  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile**, gint, const gchar*, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);
  static gboolean on_quit_signal(gpointer self);
  static void on_asset_request(WebKitURISchemeRequest*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  struct PendingMessage {
    std::string label;
    std::string text;
    Reply reply;
  };

  AppDefinition definition_;
  AppContext context_;
  StateRegistry state_;
  bool automation_;
  std::vector<Plugin*> plugins_;  // core plugins first, then the registered ones in order
  std::vector<std::unique_ptr<Plugin>> core_;
  std::unique_ptr<CommandRouter> router_;
  GObjectRef<WebKitWebContext> web_context_;
  GObjectRef<GtkApplication> application_;
  std::vector<std::unique_ptr<GtkAppWindow>> windows_;
  GObjectRef<WebKitWebContext> child_context_;  // made with the first child web view
  std::vector<std::unique_ptr<GtkChildView>> children_;
  RunEventHandler run_handler_;
  bool ready_ = false;
  bool setup_returned_ = false;
  bool exit_delivered_ = false;
  bool exit_requested_ = false;
  int exit_code_ = 0;
  std::vector<PendingMessage> pending_;
  std::vector<std::vector<std::string>> pending_handovers_;
  std::vector<RunEvent> opened_before_load_;
  GlobalKeys global_keys_;
  guint memory_release_ = 0;  // the pending release after the latest page file served
};

// ---------------------------------------------------------------------------------------------------
// Windows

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

// ---------------------------------------------------------------------------------------------------
// The application

GtkApp::GtkApp(AppDefinition definition, AppContext context, bool automation)
    : definition_(std::move(definition)), context_(std::move(context)), automation_(automation) {
  core_ = core_plugins();
  for (auto& plugin : core_) plugins_.push_back(plugin.get());
  for (auto& plugin : definition_.plugins) plugins_.push_back(plugin.get());
  router_ =
      std::make_unique<CommandRouter>(definition_.invoke_key, context_.grants, plugins_, definition_.command_handler);
  // Scaling the icon takes tens of milliseconds; it runs beside the web context's start.
  std::future<GObjectListPtr> icons = std::async(std::launch::async, [this] { return scaled_window_icons(); });
  start_web_context();
  if (const GObjectListPtr list = icons.get()) {
    gtk_window_set_default_icon_list(list.get());  // GTK keeps its own references
  }
  // The full-size pixels are needed only for the scaling above; kept, they would hold 4 MB for
  // the whole session.
  std::vector<std::uint8_t>().swap(context_.icon_rgba);

  std::string id = context_.identifier;
  if (!g_application_id_is_valid(id.c_str())) id.clear();
  // Uniqueness is settled before start-up does anything (claim_single_instance), so the run loop
  // never negotiates it again; later launches arrive through handover().
  application_.reset(
      gtk_application_new(id.empty() ? nullptr : id.c_str(),
                          static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(application_.get(), "open", G_CALLBACK(on_open), this);
  g_signal_connect(application_.get(), "shutdown", G_CALLBACK(on_shutdown), this);
  set_handover_receiver([this](std::vector<std::string> urls) { handover(std::move(urls)); });

  for (Plugin* plugin : plugins_) plugin->initialise(*this);
}

void GtkApp::start_web_context() {
  // The disk cache in the platform's cache folder, so that clearing that folder really clears it.
  const auto cache = platform_cache_dir(context_.identifier);
  move_older_website_data(context_.identifier);
  const auto data = platform_website_data_dir(context_.identifier);
  GObjectRef<WebKitWebsiteDataManager> manager;
  if (cache && data) {
    manager.reset(webkit_website_data_manager_new("base-cache-directory", cache->c_str(), "base-data-directory",
                                                  data->c_str(), nullptr));
  } else {
    manager.reset(webkit_website_data_manager_new(nullptr));
  }
  web_context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));

  WebKitWebContext* web_context = web_context_.get();
  const char* scheme = context_.asset_scheme.c_str();
  webkit_web_context_register_uri_scheme(web_context, scheme, on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  handle_downloads(web_context, [this](WebKitWebView* view, const Json& failure) {
    for (auto& window : windows_) {
      if (window->web_view() == view) window->emit(kDownloadFailedEvent, failure);
    }
  });

  webkit_web_context_set_automation_allowed(web_context, automation_ ? TRUE : FALSE);
  if (automation_) g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
}

// Every window, dialogs and the About box among them, shows the context's icon: the default icon
// is every window's that sets none of its own. X11 takes icons as one window property, which a
// single 1024 × 1024 image would overflow, so the windows get it in the sizes desktops draw.
GObjectListPtr GtkApp::scaled_window_icons() const {
  const auto bytes = static_cast<std::size_t>(context_.icon_width) * context_.icon_height * 4;
  if (context_.icon_width <= 0 || context_.icon_height <= 0 || context_.icon_rgba.size() != bytes) return nullptr;
  const GBytesPtr pixels(g_bytes_new(context_.icon_rgba.data(), bytes));
  GObjectRef<GdkPixbuf> full(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, context_.icon_width,
                                                       context_.icon_height, context_.icon_width * 4));
  GList* scaled = nullptr;
  for (int edge : {16, 32, 48, 64, 128, 256}) {
    scaled = g_list_append(scaled, gdk_pixbuf_scale_simple(full.get(), edge, edge, GDK_INTERP_BILINEAR));
  }
  return GObjectListPtr(scaled);
}

void GtkApp::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // Only the windows' own views read the embedded files; a child web view lives in another context,
  // and this holds should one ever share ours.
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  if (std::none_of(app->windows_.begin(), app->windows_.end(), [&](const auto& w) { return w->web_view() == from; })) {
    const GErrorPtr error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not one of the application's pages"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  g_object_ref(request);
  // Decompressing is real work: it runs on a worker and the answer goes back on the main thread.
  WorkerPool::shared().post([app, request, path = std::string(path != nullptr ? path : "")] {
    auto response = std::make_shared<AssetResponse>(
        serve_asset(*app->context_.assets, app->context_.content_security_policy, path));
    run_on_main([app, request, response] {
      const GObjectRef<WebKitURISchemeRequest> held(request);  // the reference taken above
      auto* body = new std::string(std::move(response->body));
      const GBytesPtr bytes(g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body));
      const GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
      const GObjectRef<WebKitURISchemeResponse> answer(
          webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
      webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response->status), nullptr);
      if (!response->content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(answer.get(), response->content_type.c_str());
      }
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : response->headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(request, answer.get());
      app->release_memory_when_quiet();
    });
  });
}

// Serving the page's files decompresses up to a megabyte at a time on the worker threads; once the
// page has stopped asking for files (a burst at start-up, another when a view first loads its
// code), the free memory those left in the heaps goes back to the system instead of staying mapped.
void GtkApp::release_memory_when_quiet() {
  constexpr guint kQuietMs = 2000;
  if (memory_release_ != 0) g_source_remove(memory_release_);
  memory_release_ = g_timeout_add(
      kQuietMs,
      [](gpointer self) {
        static_cast<GtkApp*>(self)->memory_release_ = 0;
        release_free_memory();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const GOwned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), app->context_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* GtkApp::on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The driver steers the main window; it never gets a window of its own.
  auto* app = static_cast<GtkApp*>(self);
  return app->windows_.empty() ? nullptr : app->windows_.front()->web_view();
}

Window* GtkApp::window(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

std::vector<Window*> GtkApp::windows() {
  std::vector<Window*> all;
  for (auto& window : windows_) all.push_back(window.get());
  return all;
}

Window* GtkApp::create_window(const WindowConfig& config) {
  HALVI_ASSERT_MAIN_THREAD();
  if (window(config.label) != nullptr) return nullptr;
  windows_.push_back(std::make_unique<GtkAppWindow>(*this, config));
  GtkAppWindow& window = *windows_.back();
  for (Plugin* plugin : plugins_) plugin->window_created(window);
  window.load_page();
  window.present_at_creation();
  return &window;
}

void GtkApp::close_window(const std::string& label) {
  // Later, so the window is not destroyed inside its own signal handler; its child web views first.
  run_on_main([this, label] {
    std::erase_if(children_, [&](const auto& child) { return child->parent_label() == label; });
    std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
  });
}

ChildView* GtkApp::child_view(std::string_view label) {
  for (auto& child : children_) {
    if (child->label() == label) return child.get();
  }
  return nullptr;
}

std::variant<ChildView*, std::string> GtkApp::add_child_view(Window& parent, const std::string& label,
                                                             const std::string& url, const ChildViewRect& rect,
                                                             ChildViewHandlers handlers) {
  HALVI_ASSERT_MAIN_THREAD();
  if (child_view(label) != nullptr) return std::string("a child web view labelled '" + label + "' exists");
  auto* window = static_cast<GtkAppWindow*>(this->window(parent.label()));
  if (window != &parent) return std::string("the window '" + parent.label() + "' is gone");
  if (!child_context_) {
    child_context_.reset(
        new_child_web_context(platform_cache_dir(context_.identifier), platform_data_dir(context_.identifier)));
  }
  children_.push_back(std::make_unique<GtkChildView>(label, window->label(), window->overlay(),
                                                     GTK_WIDGET(window->web_view()), child_context_.get(), url, rect,
                                                     std::move(handlers)));
  return children_.back().get();
}

void GtkApp::close_child_view(std::string_view label) {
  HALVI_ASSERT_MAIN_THREAD();
  const auto found =
      std::find_if(children_.begin(), children_.end(), [&](const auto& child) { return child->label() == label; });
  if (found == children_.end()) return;
  std::unique_ptr<GtkChildView> child = std::move(*found);
  children_.erase(found);
  close_child_view(std::move(child));
}

void GtkApp::close_child_views_of(const std::string& window_label) {
  HALVI_ASSERT_MAIN_THREAD();
  std::vector<std::unique_ptr<GtkChildView>> leaving;
  for (auto& child : children_) {
    if (child->parent_label() == window_label) leaving.push_back(std::move(child));
  }
  std::erase(children_, nullptr);
  for (auto& child : leaving) close_child_view(std::move(child));
}

void GtkApp::close_child_view(std::unique_ptr<GtkChildView> child) {
  child->blank();
  // Destroyed once the loop is idle, so no handler of the view is running while it goes.
  run_on_main([child = std::shared_ptr<GtkChildView>(std::move(child))] {});
}

void GtkApp::menu_event(const std::string& id) {
  if (definition_.menu_event_handler) definition_.menu_event_handler(*this, MenuEvent{id});
}

void GtkApp::emit(std::string_view event, const EventPayload& payload) {
  for (auto& window : windows_) window->emit(event, payload);
}

void GtkApp::window_event(GtkAppWindow& window, WindowEvent& event) {
  for (Plugin* plugin : plugins_) plugin->window_event(window, event);
  if (definition_.window_event_handler) definition_.window_event_handler(window, event);
}

void GtkApp::page_message(GtkAppWindow& window, std::string text, Reply reply) {
  if (!setup_returned_) {
    pending_.push_back(PendingMessage{window.label(), std::move(text), std::move(reply)});
    return;
  }
  try {
    router_->route(text, window.shows_own_page(), window, *this, reply);
  } catch (const std::exception& error) {
    reply.reject(error.what());
  }
}

void GtkApp::run_event(const RunEvent& event) {
  for (Plugin* plugin : plugins_) plugin->run_event(*this, event);
  if (run_handler_) run_handler_(*this, event);
}

void GtkApp::become_ready() {
  ready_ = true;
  for (const WindowConfig& config : context_.windows) {
    if (config.create_at_start) create_window(config);
  }
  if (definition_.setup) {
    if (auto error = definition_.setup(*this)) {
      std::fprintf(stderr, "Failed to setup app: %s\n", error->c_str());
      std::fflush(stderr);
      exit_code_ = 1;
      g_application_quit(G_APPLICATION(application_.get()));
      return;
    }
  }
  setup_returned_ = true;
  for (auto& message : std::exchange(pending_, {})) {
    if (auto* target = static_cast<GtkAppWindow*>(window(message.label))) {
      page_message(*target, std::move(message.text), std::move(message.reply));
    }
  }
  run_event(RunEvent{RunEventKind::ready});
  for (auto& urls : std::exchange(pending_handovers_, {})) handover(std::move(urls));
}

// A later launch of the application: a plain one reopens, one with files or links opens them.
void GtkApp::handover(std::vector<std::string> urls) {
  if (!setup_returned_) {
    pending_handovers_.push_back(std::move(urls));
    return;
  }
  if (exit_delivered_) return;
  if (urls.empty()) {
    run_event(RunEvent{RunEventKind::reopen});
    return;
  }
  RunEvent opened{RunEventKind::opened_urls};
  OpenedItems items = sort_opened(urls);
  opened.files = std::move(items.files);
  opened.urls = std::move(items.links);
  if (!opened.files.empty() || !opened.urls.empty()) deliver_opened(std::move(opened));
}

// Local files are named by GIO's own file objects (a file: URL of another host has no local path
// and is dropped); links of every other scheme go on as they were given.
void GtkApp::deliver_opened_files(GFile** files, gint count) {
  RunEvent opened{RunEventKind::opened_urls};
  for (gint i = 0; i < count; ++i) {
    if (g_file_has_uri_scheme(files[i], "file")) {
      GCharPtr path(g_file_get_path(files[i]));
      if (path) opened.files.push_back(lossy_utf8(path.get()));
      continue;
    }
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) opened.urls.emplace_back(uri.get());
  }
  if (!opened.files.empty() || !opened.urls.empty()) deliver_opened(std::move(opened));
}

// Files and links opened with the application are for the first window's page, which can receive
// them only once it has loaded; a launch with files starts before that.
void GtkApp::deliver_opened(RunEvent opened) {
  if (!windows_.empty() && !windows_.front()->page_loaded()) {
    opened_before_load_.push_back(std::move(opened));
    return;
  }
  run_event(opened);
}

void GtkApp::page_loaded(GtkAppWindow& window) {
  if (windows_.empty() || windows_.front().get() != &window || !setup_returned_ || exit_delivered_) return;
  for (auto& opened : std::exchange(opened_before_load_, {})) deliver_opened(std::move(opened));
}

std::vector<Monitor> GtkApp::monitors() {
  std::vector<Monitor> all;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return all;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* each = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(each, &area);
    Monitor monitor;
    if (const char* model = gdk_monitor_get_model(each)) monitor.name = model;
    monitor.x = area.x;
    monitor.y = area.y;
    monitor.width = area.width;
    monitor.height = area.height;
    monitor.scale_factor = gdk_monitor_get_scale_factor(each);
    monitor.primary = each == primary || (primary == nullptr && i == 0);
    all.push_back(std::move(monitor));
  }
  return all;
}

std::optional<std::pair<int, int>> GtkApp::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

std::optional<std::string> GtkApp::register_global_shortcut(const std::string& shortcut,
                                                            std::function<void(AppHandle&, ShortcutState)> handler) {
  HALVI_ASSERT_MAIN_THREAD();
  return global_keys_.bind(shortcut, [this, handler = std::move(handler)] { handler(*this, ShortcutState::pressed); });
}

guint32 GtkApp::user_time() const {
  const guint32 now = gtk_get_current_event_time();
  if (now != GDK_CURRENT_TIME) return now;
  const guint32 pressed = global_keys_.last_press_time();
  return pressed != 0 ? pressed : GDK_CURRENT_TIME;
}

std::optional<std::string> GtkApp::set_application_menu(const Menu& menu) {
  return install_menu_bar(application_.get(), menu, context_);
}

void GtkApp::on_activate(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->ready_) {
    app->become_ready();
  } else {
    app->run_event(RunEvent{RunEventKind::reopen});
  }
}

void GtkApp::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->ready_) app->become_ready();
  if (!app->setup_returned_) return;
  app->deliver_opened_files(files, count);
}

void GtkApp::final_exit() {
  if (exit_delivered_) return;
  exit_delivered_ = true;
  RunEvent event{RunEventKind::exit};
  event.exit_code = exit_code_;
  if (setup_returned_) run_event(event);
}

void GtkApp::on_shutdown(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  app->final_exit();
  // Destroying the web views lets WebKit finish writing website data before the process ends.
  app->children_.clear();
  app->windows_.clear();
}

gboolean GtkApp::on_quit_signal(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  g_application_quit(G_APPLICATION(app->application_.get()));
  return G_SOURCE_CONTINUE;
}

void GtkApp::request_exit(int code) {
  if (!exit_requested_) {
    exit_requested_ = true;
    run_event(RunEvent{RunEventKind::exit_requested, {}, {}, code});
  }
  exit_code_ = code;
  g_application_quit(G_APPLICATION(application_.get()));
}

void GtkApp::request_restart() {
  if (!exit_requested_) {
    exit_requested_ = true;
    run_event(RunEvent{RunEventKind::exit_requested});
  }
  final_exit();
  children_.clear();
  windows_.clear();
  std::fflush(nullptr);
  const std::string error = restart_process();
  std::fprintf(stderr, "Failed to restart: %s\n", error.c_str());
  std::fflush(stderr);
  _exit(1);
}

void GtkApp::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  // Quitting by signal (a terminal's Ctrl+C, kill, the session ending) ends through the same exit.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_quit_signal, this);

  // GApplication would refuse the automation flag as an unknown option; everything else it reads
  // as files and links to open.
  std::vector<std::string> arguments = process_arguments();
  std::vector<char*> argv;
  for (auto& argument : arguments) {
    // GIO would read a file: URL of another machine as a local path.
    if (argument != kAutomationFlag && !names_another_host(argument)) argv.push_back(argument.data());
  }
  if (argv.empty()) argv.push_back(const_cast<char*>("halvi"));
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(application_.get()), static_cast<int>(argv.size() - 1), argv.data());
  final_exit();
  std::fflush(nullptr);
  // The web processes and worker threads may still hold state that static destructors would pull
  // from under them; the run loop is over, so the process ends here.
  _exit(exit_code_ != 0 ? exit_code_ : status);
}

}  // namespace

}  // namespace halvi::framework::gtk

namespace halvi::framework {

std::variant<std::unique_ptr<App>, std::string> build_platform_app(AppDefinition definition, AppContext context) {
  // The program name becomes the windows' WM_CLASS, which the desktop entry's StartupWMClass names.
  if (g_application_id_is_valid(context.identifier.c_str())) g_set_prgname(context.identifier.c_str());
  // System-wide shortcuts are grabbed through X11, so a Wayland session runs us through XWayland
  // where it has one.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open display");
  bool automation = false;
  for (const auto& argument : process_arguments()) automation = automation || argument == gtk::kAutomationFlag;
  return std::unique_ptr<App>(std::make_unique<gtk::GtkApp>(std::move(definition), std::move(context), automation));
}

}  // namespace halvi::framework
