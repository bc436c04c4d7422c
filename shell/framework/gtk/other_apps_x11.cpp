/*
 * Iconifies other applications' windows on X11 and later maps them back, talking to the X server
 * through Xlib. One function filters the window manager's client list and returns the ids it
 * iconified; the other takes such ids and maps those still iconic. Both wrap their requests in a
 * GDK error trap and do nothing without an X11 display.
 */
#include "framework/gtk/other_apps_x11.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#endif

namespace halvi::framework::gtk {

#ifdef GDK_WINDOWING_X11
namespace {

// XGetWindowProperty's buffer, freed with XFree.
class XProperty {
 public:
  XProperty(Display* display, Window window, const char* name, Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long after = 0;
    const Atom atom = XInternAtom(display, name, False);
    // The length counts 32-bit units, so at most 1024 values are read. A missing property comes
    // back as format 0 and one of another type with no items, so both end up empty.
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actual_type, &format, &count_, &after,
                           &data_) != Success ||
        format != 32) {
      count_ = 0;
    }
  }
  ~XProperty() {
    if (data_ != nullptr) XFree(data_);
  }
  // Copying is barred because two owners would free the same buffer.
  XProperty(const XProperty&) = delete;
  XProperty& operator=(const XProperty&) = delete;

  // Format 32 properties come as longs whatever the server's word size.
  const unsigned long* values() const { return reinterpret_cast<const unsigned long*>(data_); }
  unsigned long size() const { return count_; }
  std::optional<unsigned long> first() const { return count_ > 0 ? std::optional(values()[0]) : std::nullopt; }

 private:
  unsigned char* data_ = nullptr;
  unsigned long count_ = 0;
};

Display* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  // Null under another GDK backend such as Wayland, which makes both public functions return
  // early.
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// NormalState, IconicState or WithdrawnState; none for a window the window manager does not manage.
std::optional<unsigned long> wm_state(Display* display, Window window) {
  const Atom type = XInternAtom(display, "WM_STATE", False);
  return XProperty(display, window, "WM_STATE", type).first();
}

bool is_dock_or_desktop(Display* display, Window window) {
  const XProperty types(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  for (unsigned long i = 0; i < types.size(); ++i) {
    if (types.values()[i] == dock || types.values()[i] == desktop) return true;
  }
  return false;
}

}  // namespace
#endif

std::vector<unsigned long> iconify_other_applications(GtkApplication* application) {
  std::vector<unsigned long> iconified;
#ifdef GDK_WINDOWING_X11
  Display* display = x11_display();
  if (display == nullptr) return iconified;
  std::vector<Window> own;
  for (GList* it = gtk_application_get_windows(application); it != nullptr; it = it->next) {
    // An unrealized window has no GDK surface, hence no X id to exclude.
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(it->data)))
      own.push_back(gdk_x11_window_get_xid(surface));
  }
  const auto own_pid = static_cast<unsigned long>(getpid());
  // A window may go away while we look at it; its errors are of no interest.
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  const int screen = DefaultScreen(display);
  const XProperty clients(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
  for (unsigned long i = 0; i < clients.size(); ++i) {
    const Window window = clients.values()[i];
    if (std::find(own.begin(), own.end(), window) != own.end()) continue;
    // Catches windows of this process that GTK's list lacks. Without a pid property the optional
    // is empty and equals no pid, so the window goes on to the next checks.
    if (XProperty(display, window, "_NET_WM_PID", XA_CARDINAL).first() == own_pid) continue;
    // Windows already iconic are passed over and not reported, so a later restore leaves them as
    // the user had them.
    if (is_dock_or_desktop(display, window) || wm_state(display, window) != NormalState) continue;
    if (XIconifyWindow(display, window, screen) != 0) iconified.push_back(window);
  }
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
#else
  (void)application;
#endif
  return iconified;
}

void restore_other_applications(const std::vector<unsigned long>& windows) {
#ifdef GDK_WINDOWING_X11
  Display* display = x11_display();
  if (display == nullptr || windows.empty()) return;
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  // Mapping an iconified window is how ICCCM asks the window manager to show it again.
  for (const unsigned long window : windows) {
    // The state is read afresh: a window restored or closed since then no longer reads as iconic
    // and is left alone.
    if (wm_state(display, window) == IconicState) XMapWindow(display, window);
  }
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
#else
  (void)windows;
#endif
}

}  // namespace halvi::framework::gtk
