// Stand-ins for a window and the running application, so the framework's logic runs without a display.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.h"

namespace halvi::testing {

// Keeps a window's state in public fields that a test can set beforehand and read afterwards.
// Visibility lives inside the geometry, so show, hide and apply_geometry all change what
// is_visible answers.
class FakeWindow final : public framework::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {
    geometry_.visible = true;
    calls.push_back("show");
  }
  void hide() override {
    geometry_.visible = false;
    calls.push_back("hide");
  }
  void focus() override { calls.push_back("focus"); }
  void lower() override { calls.push_back("lower"); }
  bool is_visible() const override { return geometry_.visible; }
  // Changes only the size, and unlike show or hide leaves no entry in calls.
  void set_size(int width, int height) override {
    geometry_.width = width;
    geometry_.height = height;
  }
  void set_title(const std::string&) override {}
  framework::WindowGeometry geometry() const override { return geometry_; }
  // The flags are recorded but not obeyed: the whole geometry is replaced, visibility included,
  // whatever they say.
  void apply_geometry(const framework::WindowGeometry& geometry, unsigned flags) override {
    applied_flags = flags;
    geometry_ = geometry;
  }
  // Adds to both lists at once, so that an index names the same event in each; the empty source
  // means that no page sent it.
  void emit(std::string_view event, const framework::EventPayload& payload) override {
    events.emplace_back(std::string(event), framework::Json(payload));
    event_sources.emplace_back();
  }
  void emit_from(std::string_view source_window, std::string_view event,
                 const framework::EventPayload& payload) override {
    // The event must be added first, as it brings its own empty source entry; setting the source
    // before that would overwrite the previous event's, or touch an empty list.
    emit(event, payload);
    event_sources.back() = source_window;
  }
  void clear_browsing_data() override { ++cleared; }
  void reload() override { ++reloaded; }
  framework::WindowFrameMetrics frame_metrics() const override { return frame; }
  // Shows nothing and returns no value at once, so the test has only the recorded items to look
  // at.
  std::optional<std::string> popup_context_menu(const std::vector<framework::ContextMenuItem>& items) override {
    context_menus.push_back(items);
    return std::nullopt;
  }

  framework::WindowGeometry geometry_{10, 20, 800, 600};
  framework::WindowFrameMetrics frame;
  std::vector<std::vector<framework::ContextMenuItem>> context_menus;
  int cleared = 0;
  int reloaded = 0;
  unsigned applied_flags = 0;
  std::vector<std::pair<std::string, framework::Json>> events;
  std::vector<std::string> event_sources;  // beside each event: the window whose page sent it, or ""
  std::vector<std::string> calls;          // show, hide, focus and lower, in order

 private:
  std::string label_;
};

// A child web view that records what was asked of it; its handlers are the program's, to call by hand.
class FakeChildView final : public framework::ChildView {
 public:
  // The first address opens the list of addresses, so the last entry is the current page and a
  // view that never navigated has exactly one.
  FakeChildView(std::string label, std::string parent, std::string url, const framework::ChildViewRect& rect,
                framework::ChildViewHandlers handlers)
      : parent(std::move(parent)),
        urls{std::move(url)},
        rect(rect),
        handlers(std::move(handlers)),
        label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void navigate(const std::string& url) override { urls.push_back(url); }
  void set_rect(const framework::ChildViewRect& value) override { rect = value; }
  void set_visible(bool value) override { visible = value; }
  void set_corner_radius(double value) override { radius = value; }

  std::string parent;
  std::vector<std::string> urls;
  framework::ChildViewRect rect;
  bool visible = true;
  double radius = 0;
  framework::ChildViewHandlers handlers;

 private:
  std::string label_;
};

// Stands in for the running application, with its parts open to the test. Windows are borrowed and
// must outlive their use here; child views are owned and are destroyed when closed.
class FakeApp final : public framework::AppHandle {
 public:
  const framework::AppContext& context() const override { return context_; }
  framework::StateRegistry& state() override { return state_; }
  framework::Window* window(std::string_view label) override {
    for (auto* window : windows_) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }
  std::vector<framework::Window*> windows() override { return windows_; }
  // Records the request and returns null without adding to the windows, so code under test sees a
  // creation that produced no window.
  framework::Window* create_window(const framework::WindowConfig& config) override {
    created.push_back(config);
    return nullptr;
  }
  // Goes through each window's own emit, so every listed window records the event with an empty
  // source.
  void emit(std::string_view event, const framework::EventPayload& payload) override {
    for (auto* window : windows_) window->emit(event, payload);
  }
  std::optional<std::pair<int, int>> cursor_position() override { return cursor; }
  void request_exit(int code) override { exit_code = code; }
  void request_restart() override { restarted = true; }
  framework::ChildView* child_view(std::string_view label) override {
    for (auto& child : children) {
      if (child->label() == label) return child.get();
    }
    return nullptr;
  }
  std::variant<framework::ChildView*, std::string> add_child_view(framework::Window& parent, const std::string& label,
                                                                  const std::string& url,
                                                                  const framework::ChildViewRect& rect,
                                                                  framework::ChildViewHandlers handlers) override {
    // Each view is allocated on its own, so pointers handed out earlier stay valid when the list
    // grows. A label already in use is not refused: child_view then finds the older view.
    children.push_back(std::make_unique<FakeChildView>(label, parent.label(), url, rect, std::move(handlers)));
    return children.back().get();
  }
  void close_child_view(std::string_view label) override {
    // Removes all views with this label and destroys them, which leaves pointers to them dangling;
    // an unknown label changes nothing.
    std::erase_if(children, [&](const auto& child) { return child->label() == label; });
  }
  using ShortcutHandler = std::function<void(framework::AppHandle&, framework::ShortcutState)>;
  std::optional<std::string> register_global_shortcut(const std::string& shortcut, ShortcutHandler handler) override {
    // With a refusal set, its text is returned and the handler is dropped, so shortcuts stays as
    // it was.
    if (shortcut_refusal) return shortcut_refusal;
    // Registering the same shortcut again replaces its handler. A test can fetch the handler from
    // the map and call it as if the keys were pressed.
    shortcuts[shortcut] = std::move(handler);
    return std::nullopt;
  }
  void unregister_global_shortcut(const std::string& shortcut) override { shortcuts.erase(shortcut); }

  framework::AppContext context_;
  framework::StateRegistry state_;
  std::vector<framework::Window*> windows_;
  std::vector<std::unique_ptr<FakeChildView>> children;
  std::vector<framework::WindowConfig> created;
  std::map<std::string, ShortcutHandler> shortcuts;
  std::optional<std::string> shortcut_refusal;  // what registering a shortcut fails with, when set
  // A test clears this to imitate a pointer whose position is unknown.
  std::optional<std::pair<int, int>> cursor = std::pair{0, 0};
  // Stays at -1 until an exit is requested, which keeps a requested code of 0 distinct from no
  // request.
  int exit_code = -1;
  bool restarted = false;
};

// The outcome a command call answered with, caught from its reply.
struct CapturedReply {
  // Copies of this struct share one list, so an outcome that arrives late shows up in all of them.
  std::shared_ptr<std::vector<framework::Outcome>> outcomes = std::make_shared<std::vector<framework::Outcome>>();
  framework::Reply reply() const {
    // The callback holds its own share of the list rather than a pointer to this object, so it may
    // be called after the capture is gone.
    return framework::Reply([outcomes = outcomes](const framework::Outcome& outcome) { outcomes->push_back(outcome); });
  }
};

}  // namespace halvi::testing
