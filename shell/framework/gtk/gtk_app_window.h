// The main and quick-capture windows of the GTK backend: a GtkApplicationWindow holding one
// WebKitWebView for its page, with the child web views laid over it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend.h"
#include "framework/gtk/gobject.h"

namespace halvi::framework::gtk {

// Wraps one top-level GTK window and its web view, turning GTK and WebKit signals into calls on
// GtkApp and the app's requests into GTK calls. The constructor builds the widgets and connects
// the static handlers, most of which get the object back through self; loading the page and
// presenting the window are separate calls made afterwards. Configure and window-state signals
// keep last_ current for later reads of the geometry. Page messages go to GtkApp with a reply to
// answer, and events travel back as scripts run in the page.
class GtkApp;

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(GtkApp& app, const WindowConfig& config);
  // The close, geometry and focus handlers are disconnected before the widget is destroyed, so
  // signals raised by its destruction cannot call into a half-destroyed object.
  ~GtkAppWindow() override;

  const std::string& label() const override { return config_.label; }
  void show() override;
  void hide() override { gtk_widget_hide(widget()); }
  void focus() override;
  bool is_visible() const override { return gtk_widget_get_visible(widget()); }
  void set_size(int width, int height) override;
  void set_title(const std::string& title) override { gtk_window_set_title(gtk_window(), title.c_str()); }
  WindowGeometry geometry() const override;
  // Size and position go first, so a window that is then maximized has normal bounds to return to.
  void apply_geometry(const WindowGeometry& geometry, unsigned flags) override;
  void emit(std::string_view event, const EventPayload& payload) override;
  // An event is dropped, not queued, while the view shows no page of our own, as before the first
  // load.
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
  // Leaves last_ alone while hidden, maximized or fullscreen, so it keeps the normal bounds and
  // on_configure, comparing before and after, reports no move or resize.
  void remember_geometry();
  void apply_transparency();
  // An 800 by 600 window in a 1920 by 1040 work area starting at 0, 40 goes to 560, 260.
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
  // Set at the first finished load of an own page and never cleared, so a reload does not call
  // page_loaded on the app again.
  bool page_loaded_ = false;
  std::optional<bool> see_through_;  // for a transparent window: whether a compositor shows what is below
  SignalConnection delete_, configure_, state_, focus_in_, focus_out_, message_, policy_, create_, key_, load_;
  SignalConnection drag_data_, terminated_;
  // The local files of the drag last over the page, for the page to ask for after its drop.
  std::vector<std::string> dragged_files_;
};

}  // namespace halvi::framework::gtk
