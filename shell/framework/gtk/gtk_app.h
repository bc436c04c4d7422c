// The GTK backend's application: GtkApplication for the run loop, the web context with the asset
// scheme, the page bridge's commands, automation for tests, run events and the hand-over of a later launch.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/backend.h"
#include "framework/bridge.h"
#include "framework/gtk/child_view_gtk.h"
#include "framework/gtk/global_keys_gtk.h"
#include "framework/gtk/gobject.h"
#include "framework/gtk/gtk_app_window.h"
#include "framework/plugins.h"

namespace halvi::framework::gtk {

#ifdef HALVI_DEVELOPMENT
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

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

}  // namespace halvi::framework::gtk
