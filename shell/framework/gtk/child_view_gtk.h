// Child web views on GTK: a further WebKitWebView on the window's GtkOverlay, placed from the overlay's
// get-child-position by its stored rectangle, its two bottom corners rounded by a clip in its draw.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "framework/child_view.h"
#include "framework/gtk/gobject.h"

namespace halvi::framework::gtk {

// The web context every child web view shares: its own website data, no asset scheme, no automation,
// so a child's page reaches none of the application's own pages or files. `data_root` holds the
// caches and data folders; without one the data stays in memory.
WebKitWebContext* new_child_web_context(const std::optional<std::filesystem::path>& cache_root,
                                        const std::optional<std::filesystem::path>& data_root);

// The allocation GTK gets for a rectangle of logical pixels: rounded edges, at least 1 x 1.
GdkRectangle child_allocation(const ChildViewRect& rect);

class GtkChildView final : public ChildView {
 public:
  // Adds the view to `overlay` (whose main child is `page_view`), shown, and starts loading `url`.
  GtkChildView(std::string label, std::string parent_label, GtkOverlay* overlay, GtkWidget* page_view,
               WebKitWebContext* context, const std::string& url, const ChildViewRect& rect,
               ChildViewHandlers handlers);
  ~GtkChildView() override;
  GtkChildView(const GtkChildView&) = delete;
  GtkChildView& operator=(const GtkChildView&) = delete;

  const std::string& label() const override { return label_; }
  void navigate(const std::string& url) override;
  void set_rect(const ChildViewRect& rect) override;
  void set_visible(bool visible) override;
  void set_corner_radius(double radius) override;

  const std::string& parent_label() const { return parent_label_; }
  WebKitWebView* web_view() const { return view_.get(); }
  // Blanks the page without reporting its start; the owner destroys the view afterwards.
  void blank();

 private:
  static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);

  std::string label_;
  std::string parent_label_;
  GtkOverlay* overlay_;
  GtkWidget* page_view_;
  ChildViewRect rect_;
  ChildViewHandlers handlers_;
  bool closing_ = false;
  GObjectRef<WebKitUserContentManager> content_;
  GObjectRef<WebKitWebView> view_;
  SignalConnection position_, load_, failed_, policy_, create_, key_;
};

}  // namespace halvi::framework::gtk
