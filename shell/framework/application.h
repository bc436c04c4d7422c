// The desktop web-view framework as the rest of the shell sees it: an application builder, windows by
// label, commands from pages with replies, events to pages, plugins and run events. No window-system
// header is included here; the GTK backend in gtk/ implements these interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "framework/app_context.h"
#include "framework/child_view.h"
#include "framework/menu.h"

namespace halvi::framework {

using Json = nlohmann::json;
// Event payloads keep their keys in the order they were written: pages and their tests see them as
// the event describes them.
using EventPayload = nlohmann::ordered_json;

// What a command answers: a JSON value, or an error text that the page's promise rejects with.
struct Outcome {
  bool ok = true;
  Json value;
  std::string error;

  static Outcome success(Json value = nullptr) { return Outcome{true, std::move(value), {}}; }
  static Outcome failure(std::string error) { return Outcome{false, nullptr, std::move(error)}; }
};

// The way back to the calling page. Copies share one channel and may be answered from any thread;
// the first answer wins, and a channel dropped without an answer rejects, so no page waits forever.
class Reply {
 public:
  using Sink = std::function<void(const Outcome&)>;
  explicit Reply(Sink sink);

  void resolve(Json value = nullptr) const { send(Outcome::success(std::move(value))); }
  void reject(std::string error) const { send(Outcome::failure(std::move(error))); }
  void send(const Outcome& outcome) const;
  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

// Which parts of a window's state the window-state plugin saves and restores.
enum StateFlags : unsigned {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateVisible = 1u << 3,
  kStateDecorations = 1u << 4,
  kStateFullscreen = 1u << 5,
  kStateAll = 0x3fu,
};

// Logical pixels; the position is the outer window's top-left corner on the screen.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool decorated = true;

  bool operator==(const WindowGeometry&) const = default;
};

// What pages may read of a window beyond its geometry. Logical pixels, as the geometry.
struct WindowFacts {
  std::string title;
  bool focused = false;
  bool minimized = false;
  bool always_on_top = false;
  bool resizable = true;
  bool enabled = true;
  bool dark_theme = false;
  double scale_factor = 1.0;
  int inner_x = 0;  // the client area's top-left on the screen
  int inner_y = 0;
  int outer_width = 0;  // with the window manager's frame
  int outer_height = 0;
};

// One screen of the display, in logical pixels.
struct Monitor {
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale_factor = 1.0;
  bool primary = false;
};

// A window and its page. Every call must be made on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool is_visible() const = 0;
  virtual void set_size(int width, int height) = 0;
  virtual void set_title(const std::string& title) = 0;
  // The last geometry the window had while shown (a hidden window keeps what it had).
  virtual WindowGeometry geometry() const = 0;
  virtual void apply_geometry(const WindowGeometry& geometry, unsigned flags) = 0;
  // Delivers an event to this window's page when the page is one of ours; other pages get nothing.
  virtual void emit(std::string_view event, const EventPayload& payload) = 0;
  // As emit, for an event the page of the window labelled `source_window` sent: the listeners learn
  // which window it came from, so a page can take some events from one window only.
  virtual void emit_from(std::string_view source_window, std::string_view event, const EventPayload& payload) {
    (void)source_window, emit(event, payload);
  }
  // Clears every kind of website data of the web view (caches, storage, cookies); asynchronous, and
  // its outcome is not reported.
  virtual void clear_browsing_data() = 0;
  // Reloads the window's page.
  virtual void reload() = 0;
  // Where the window's page area lies in its frame, for placing child web views.
  virtual WindowFrameMetrics frame_metrics() const { return {}; }
  // Pops a context menu up at the pointer over this window; the chosen item's id goes to the
  // application's menu-event handler. An error text when the platform cannot show it.
  virtual std::optional<std::string> popup_context_menu(const std::vector<ContextMenuItem>& items) {
    return (void)items, std::string("this window has no context menus");
  }
  virtual WindowFacts facts() const { return WindowFacts{}; }
  // Lets the user move the window with the pointer, as a press on a title bar would.
  virtual void start_dragging() {}
  // The local files of the drag last over this window's page, once; empty when it carried none.
  virtual std::vector<std::string> take_dropped_files() { return {}; }
  virtual void toggle_maximize() {}
  // Sends the window behind the other windows without moving the focus.
  virtual void lower() {}
};

enum class ShortcutState { pressed, released };

enum class WindowEventKind { close_requested, focused, unfocused, moved, resized };

struct WindowEvent {
  WindowEventKind kind;
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

struct MenuEvent {
  std::string id;
};

enum class RunEventKind {
  ready,           // windows exist and setup has returned
  reopen,          // the user launched the application again while it runs
  opened_urls,     // the system asked the application to open URLs (files come as file: URLs)
  exit_requested,  // a page asked for exit or restart; never refused
  exit,            // the run loop ends; the last event of the process
};

struct RunEvent {
  RunEventKind kind;
  std::vector<std::string> urls;   // opened links of every scheme but file:
  std::vector<std::string> files;  // opened local files, as the platform's own file objects name them
  int exit_code = 0;
};

// State records the program registers once (in setup) and reads from commands on any thread, one
// record per type.
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  // Null when no record of that type is registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class AppHandle;

// One command call from a page. Plugin calls carry the plugin's bare command name.
struct Invoke {
  std::string command;
  Json args;
  Window& window;
  AppHandle& app;
  Reply reply;
};

// The running application. Every call must be made on the main thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual const AppContext& context() const = 0;
  // The only member that may be used from any thread.
  virtual StateRegistry& state() = 0;
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  // Creates a window with its own page (url is an application path, a query may follow).
  // Returns null when a window with that label exists already.
  virtual Window* create_window(const WindowConfig& config) = 0;
  // To every window's page.
  virtual void emit(std::string_view event, const EventPayload& payload) = 0;
  // Exit requested, then the final exit; the process ends with `code`.
  virtual void request_exit(int code) = 0;
  // As request_exit, then the process replaces itself with a fresh copy of its executable.
  virtual void request_restart() = 0;
  // The display's screens; the primary one is marked.
  virtual std::vector<Monitor> monitors() { return {}; }
  // The pointer on the screen, nullopt when the platform cannot tell.
  virtual std::optional<std::pair<int, int>> cursor_position() { return std::nullopt; }
  // Our pages' origins, comma-separated (see page_origins in bridge.h).
  virtual std::string page_origins() const;
  // The child web view with that label, whichever window holds it; null when there is none.
  virtual ChildView* child_view(std::string_view label) { return (void)label, nullptr; }
  // Adds a child web view labelled `label` over `parent`'s page at `rect`, loading `url`; the new view,
  // or an error text. The label must not be taken.
  virtual std::variant<ChildView*, std::string> add_child_view(Window& parent, const std::string& label,
                                                               const std::string& url, const ChildViewRect& rect,
                                                               ChildViewHandlers handlers) {
    (void)parent, (void)label, (void)url, (void)rect, (void)handlers;
    return std::string("this platform has no child web views");
  }
  // Blanks the child's page (its start is not reported) and closes it; nothing when there is none.
  virtual void close_child_view(std::string_view label) { (void)label; }
  // Calls `handler` on the main thread whenever the system-wide key combination `shortcut` (as
  // "CommandOrControl+Shift+Space") is used, in any application; an error text when it cannot be had
  // (another client holds it, or the display has no such thing).
  virtual std::optional<std::string> register_global_shortcut(const std::string& shortcut,
                                                              std::function<void(AppHandle&, ShortcutState)> handler) {
    (void)shortcut, (void)handler;
    return std::string("this platform has no global shortcuts");
  }
  // Nothing when it was not registered.
  virtual void unregister_global_shortcut(const std::string& shortcut) { (void)shortcut; }
  // Replaces the application's menu bar; an error text when the platform cannot build it.
  virtual std::optional<std::string> set_application_menu(const Menu& menu) {
    return (void)menu, std::string("this platform has no application menu");
  }
};

// A plugin is initialised when the application is built, in registration order, and sees the
// windows and run events; its commands reach it as "plugin:<name>|<command>" after the grant check.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual void initialise(AppHandle&) {}
  virtual void window_created(Window&) {}
  virtual void window_event(Window&, const WindowEvent&) {}
  virtual void run_event(AppHandle&, const RunEvent&) {}
  // False when the plugin has no such command; otherwise the plugin answers through call.reply.
  virtual bool command(Invoke& call) { return (void)call, false; }
};

using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using MenuEventHandler = std::function<void(AppHandle&, const MenuEvent&)>;
// False when the name is none of the program's commands; the framework then answers "not found".
using CommandHandler = std::function<bool(Invoke&)>;
// An error text ends start-up.
using SetupHandler = std::function<std::optional<std::string>(AppHandle&)>;
using RunEventHandler = std::function<void(AppHandle&, const RunEvent&)>;

class App {
 public:
  virtual ~App() = default;
  // Hands the main thread to the run loop; the process ends when the loop ends.
  [[noreturn]] virtual void run(RunEventHandler handler) = 0;
};

// Everything the builder collected; the backend builds the application from it.
struct AppDefinition {
  std::string invoke_key;
  std::vector<std::unique_ptr<Plugin>> plugins;
  WindowEventHandler window_event_handler;
  MenuEventHandler menu_event_handler;
  CommandHandler command_handler;
  SetupHandler setup;
};

class AppBuilder {
 public:
  // The defaults: a fresh random invoke key for this run and no handlers.
  static AppBuilder create();

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& on_menu_event(MenuEventHandler handler);
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupHandler handler);

  const std::string& invoke_key() const { return definition_.invoke_key; }

  // The application, or the reason it cannot be built (no display, a context it cannot serve).
  std::variant<std::unique_ptr<App>, std::string> build(AppContext context) &&;

 private:
  AppBuilder() = default;
  AppDefinition definition_;
};

}  // namespace halvi::framework
