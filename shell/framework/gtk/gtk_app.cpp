// The GTK3 + WebKitGTK backend's application: GtkApplication for the run loop, the web context with
// the asset scheme, the page bridge and automation for tests. Its windows are in gtk_app_window.cpp.
#include "framework/gtk/gtk_app.h"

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

}  // namespace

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
  // Our pages' web processes load the shell's module that gives their memory back
  // (web_process/web_process_extension.cpp); child views, which show other sites, have contexts
  // of their own and never load it.
  webkit_web_context_set_web_extensions_directory(web_context, (resource_dir() / "web-process").c_str());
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
