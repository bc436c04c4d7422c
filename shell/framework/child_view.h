// Web views laid over a window's page that show outside pages (a capture's web page, a PDF). They
// never get the page bridge or the asset scheme: their pages cannot invoke commands or hear events.
// Their labels are a namespace of their own, apart from the windows' labels.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::framework {

// Logical pixels in the parent window's page coordinates.
struct ChildViewRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const ChildViewRect&) const = default;
};

// What the program decides for a child; every handler runs on the main thread.
struct ChildViewHandlers {
  // A page starts loading: the first load and every later navigation, the page's own included.
  std::function<void()> page_started;
  // Asked for every navigation, those of subframes included; false keeps the current page.
  std::function<bool(std::string_view url)> allow_navigation;
  // The page asked for a new window. None ever opens; the handler may load the address in place.
  std::function<void(std::string_view url)> new_window_requested;
  // The page at `url` could not be loaded (no connection, a name that does not resolve): a whole HTML
  // document to show in its place. Without a handler the engine shows its own page.
  std::function<std::string(std::string_view url)> failed_page;
};

// A child web view. Every call must be made on the main thread.
class ChildView {
 public:
  virtual ~ChildView() = default;
  virtual const std::string& label() const = 0;
  virtual void navigate(const std::string& url) = 0;
  virtual void set_rect(const ChildViewRect& rect) = 0;
  virtual void set_visible(bool visible) = 0;
  // Rounds the two bottom corners with this radius in logical pixels.
  virtual void set_corner_radius(double radius) = 0;
};

// What the window system tells of a window's frame, in physical pixels; what it cannot tell stays
// empty. A platform whose page area is the window's whole client area reports equal positions.
struct WindowFrameMetrics {
  std::optional<double> scale;
  std::optional<int> inner_y;
  std::optional<int> outer_y;
  std::optional<int> inner_height;
  std::optional<int> outer_height;
};

}  // namespace halvi::framework
