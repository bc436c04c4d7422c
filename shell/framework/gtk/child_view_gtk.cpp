#include "framework/gtk/child_view_gtk.h"

#include <algorithm>
#include <cmath>

#include "framework/main_thread.h"

namespace halvi::framework::gtk {
namespace {

// GTK 3 has no layers to round; the view's draw clips its painting to the rounded outline.
// Workaround: the view and the window GtkOverlay holds it in cover the page view under their whole
// rectangle, so the corners show the window's background rather than the page (shaping both windows
// did not let the page view paint there). It can go once the children are drawn without windows of
// their own.
struct RoundedWebView {
  WebKitWebView parent;
  double radius;
};
struct RoundedWebViewClass {
  WebKitWebViewClass parent_class;
};

GType rounded_web_view_get_type();
G_DEFINE_TYPE(RoundedWebView, rounded_web_view, WEBKIT_TYPE_WEB_VIEW)

gboolean rounded_web_view_draw(GtkWidget* widget, cairo_t* cr) {
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  const double radius = std::clamp(reinterpret_cast<RoundedWebView*>(widget)->radius, 0.0, std::min(width, height) / 2);
  if (radius > 0) {
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, width, 0);
    cairo_line_to(cr, width, height - radius);
    cairo_arc(cr, width - radius, height - radius, radius, 0, G_PI / 2);
    cairo_line_to(cr, radius, height);
    cairo_arc(cr, radius, height - radius, radius, G_PI / 2, G_PI);
    cairo_close_path(cr);
    cairo_clip(cr);
  }
  return GTK_WIDGET_CLASS(rounded_web_view_parent_class)->draw(widget, cr);
}

void rounded_web_view_class_init(RoundedWebViewClass* klass) { GTK_WIDGET_CLASS(klass)->draw = rounded_web_view_draw; }
void rounded_web_view_init(RoundedWebView* self) { self->radius = 0; }

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

WebKitWebContext* new_child_web_context(const std::optional<std::filesystem::path>& cache_root,
                                        const std::optional<std::filesystem::path>& data_root) {
  GObjectRef<WebKitWebsiteDataManager> manager;
  if (cache_root && data_root) {
    const std::string cache = (*cache_root / "child-pages").string();
    const std::string data = (*data_root / "child-pages").string();
    manager.reset(webkit_website_data_manager_new("base-cache-directory", cache.c_str(), "base-data-directory",
                                                  data.c_str(), nullptr));
  } else {
    manager.reset(webkit_website_data_manager_new_ephemeral());
  }
  return webkit_web_context_new_with_website_data_manager(manager.get());
}

GdkRectangle child_allocation(const ChildViewRect& rect) {
  const double left = std::round(rect.x);
  const double top = std::round(rect.y);
  GdkRectangle allocation{};
  allocation.x = static_cast<int>(left);
  allocation.y = static_cast<int>(top);
  allocation.width = std::max(1, static_cast<int>(std::round(rect.x + rect.width) - left));
  allocation.height = std::max(1, static_cast<int>(std::round(rect.y + rect.height) - top));
  return allocation;
}

GtkChildView::GtkChildView(std::string label, std::string parent_label, GtkOverlay* overlay, GtkWidget* page_view,
                           WebKitWebContext* context, const std::string& url, const ChildViewRect& rect,
                           ChildViewHandlers handlers)
    : label_(std::move(label)),
      parent_label_(std::move(parent_label)),
      overlay_(overlay),
      page_view_(page_view),
      rect_(rect),
      handlers_(std::move(handlers)) {
  HALVI_ASSERT_MAIN_THREAD();
  // A content manager of its own: no bridge script, no message handler.
  content_.reset(webkit_user_content_manager_new());
  view_.take(WEBKIT_WEB_VIEW(g_object_new(rounded_web_view_get_type(), "web-context", context, "user-content-manager",
                                          content_.get(), nullptr)));
  // A script's window.open, with or without a click, reaches `create`, which loads it in place.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_.get()), TRUE);
  position_.connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
  load_.connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  failed_.connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  policy_.connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  create_.connect(view_.get(), "create", G_CALLBACK(on_create), this);
  key_.connect(view_.get(), "key-press-event", G_CALLBACK(on_key_press), this);
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(view_.get()));
  gtk_widget_show(GTK_WIDGET(view_.get()));
  navigate(url);
}

GtkChildView::~GtkChildView() {
  position_.disconnect();
  load_.disconnect();
  failed_.disconnect();
  policy_.disconnect();
  create_.disconnect();
  key_.disconnect();
  gtk_widget_destroy(GTK_WIDGET(view_.get()));
  gtk_widget_queue_draw(page_view_);
}

void GtkChildView::navigate(const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); }

void GtkChildView::set_rect(const ChildViewRect& rect) {
  rect_ = rect;
  gtk_widget_queue_resize(GTK_WIDGET(view_.get()));
  // Without this the page view keeps stale pixels where the child was.
  gtk_widget_queue_draw(page_view_);
}

void GtkChildView::set_visible(bool visible) {
  gtk_widget_set_visible(GTK_WIDGET(view_.get()), visible);
  gtk_widget_queue_draw(page_view_);
}

void GtkChildView::set_corner_radius(double radius) {
  reinterpret_cast<RoundedWebView*>(view_.get())->radius = radius;
  gtk_widget_queue_draw(GTK_WIDGET(view_.get()));
}

void GtkChildView::blank() {
  closing_ = true;
  webkit_web_view_load_uri(view_.get(), "about:blank");
}

gboolean GtkChildView::on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
  auto* child = static_cast<GtkChildView*>(self);
  if (widget != GTK_WIDGET(child->view_.get())) return FALSE;  // another child's handler places it
  *allocation = child_allocation(child->rect_);
  return TRUE;
}

void GtkChildView::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  auto* child = static_cast<GtkChildView*>(self);
  if (load_event == WEBKIT_LOAD_STARTED && !child->closing_ && child->handlers_.page_started) {
    child->handlers_.page_started();
  }
}

gboolean GtkChildView::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* child = static_cast<GtkChildView*>(self);
  // A load given up for another (a new address, a refused navigation, a closing child) leaves the
  // view to what comes next; it is no failure to show.
  const bool given_up =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (given_up || child->closing_ || !child->handlers_.failed_page || uri == nullptr) return FALSE;
  const std::string page = child->handlers_.failed_page(uri);
  webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
  return TRUE;
}

gboolean GtkChildView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* child = static_cast<GtkChildView*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show it would download into the user's folders; a child never does.
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  // Navigations and new-window requests: the decision does not tell main frame from subframe.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(webkit_navigation_action_get_request(action));
  if (child->closing_ || !child->handlers_.allow_navigation || child->handlers_.allow_navigation(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkChildView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* child = static_cast<GtkChildView*>(self);
  if (child->handlers_.new_window_requested) {
    child->handlers_.new_window_requested(request_uri(webkit_navigation_action_get_request(action)));
  }
  return nullptr;  // no second view or window ever opens
}

gboolean GtkChildView::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  // Escape is the page's, wherever the focus is: it closes what the page laid this view in. The
  // focus goes back to the page, which takes the key as its own.
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  auto* child = static_cast<GtkChildView*>(self);
  gtk_widget_grab_focus(child->page_view_);
  gtk_widget_event(child->page_view_, reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

}  // namespace halvi::framework::gtk
