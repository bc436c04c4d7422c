// The framework's own command sets, routed like plugins and ahead of them: the application, events
// between pages, the calling window and its web view, paths, and the resources pages hold.
#include <cmath>

#include "framework/desktop.h"
#include "framework/plugin_args.h"
#include "framework/plugins.h"
#include "framework/resources.h"

namespace halvi::framework {
namespace fs = std::filesystem;

namespace {

Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// Builds position and size with the same helpers the window queries use, so a page reads monitor
// and window rectangles in one shape.
Json monitor_json(const Monitor& monitor) {
  return Json{{"name", monitor.name},
              {"position", position_json(monitor.x, monitor.y)},
              {"size", size_json(monitor.width, monitor.height)},
              {"scaleFactor", monitor.scale_factor}};
}

// Finds the monitor holding a point. The right and bottom edges are exclusive: a monitor at x 0
// with width 1920 covers 0 to 1919, and x 1920 belongs to a neighbour that starts there. Where
// monitors overlap, the first in the list wins.
Json monitor_at(const std::vector<Monitor>& monitors, int x, int y) {
  for (const Monitor& monitor : monitors) {
    if (x >= monitor.x && x < monitor.x + monitor.width && y >= monitor.y && y < monitor.y + monitor.height) {
      return monitor_json(monitor);
    }
  }
  // A point outside all the monitors becomes JSON null, which the callers resolve as a normal
  // answer, not as an error.
  return nullptr;
}

// What a page may ask about the application itself.
class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }

  // The result tells whether the command name is known here. On true the reply has been settled;
  // on false it is untouched, so a new branch has to settle it before falling through to the end.
  bool command(Invoke& call) override {
    const AppContext& context = call.app.context();
    if (call.command == "version") {
      call.reply.resolve(context.version);
    } else if (call.command == "name") {
      call.reply.resolve(context.product_name);
    } else if (call.command == "identifier") {
      call.reply.resolve(context.identifier);
    } else if (call.command == "bundle_type") {
      call.reply.resolve(nullptr);  // run from a build or a user install, never from a system package
    } else if (call.command == "framework_version") {
      call.reply.resolve(web_engine_version());
    } else if (call.command == "register_listener") {
      // The desktop sends no application-level events (those are mobile ones); the listener is
      // kept as a number and simply never called.
      call.reply.resolve(next_listener_++);
    } else if (call.command == "remove_listener") {
      // No listener was stored, so there is nothing to look up: an id that was never handed out
      // succeeds too.
      call.reply.resolve();
    } else {
      return false;
    }
    return true;
  }

 private:
  // Counted apart from EventPlugin's ids, so the same number can occur in both.
  unsigned next_listener_ = 1;
};

// Events between pages: a page's emit reaches every window's page, emit_to one window's; either way
// the receiving pages learn which window sent it.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }

  // Listening and unlistening are answered without touching any stored state. The two emitting
  // commands share the checks on `event` and the payload, then part ways over who receives it.
  bool command(Invoke& call) override {
    if (call.command == "listen") {
      // The bridge script delivers every event to its own listeners; the native side keeps none.
      call.reply.resolve(next_listener_++);
      return true;
    }
    if (call.command == "unlisten") {
      call.reply.resolve();
      return true;
    }
    if (call.command != "emit" && call.command != "emit_to") return false;
    // A missing, non-string or empty name is rejected before any window has been sent anything.
    const auto event = string_arg(call, "event");
    if (!event || event->empty()) {
      call.reply.reject(invalid_arg(call, "event", "a non-empty string"));
      return true;
    }
    // An emit without a payload still goes out, carrying JSON null.
    const Json payload = call.args.value("payload", Json());
    const std::string& source = call.window.label();
    // The loop skips no window, so the sender can receive its own event. It resolves even when the
    // list is empty.
    if (call.command == "emit") {
      for (Window* window : call.app.windows()) window->emit_from(source, *event, payload);
      call.reply.resolve();
      return true;
    }
    // The target may be a plain label, "main", or an object holding one, {"label": "main"}. An
    // object whose label is missing or not a string leaves `label` unset and is rejected below.
    const auto target = call.args.find("target");
    std::optional<std::string> label;
    if (target != call.args.end() && target->is_string()) label = target->get<std::string>();
    if (target != call.args.end() && target->is_object() && target->value("label", Json()).is_string()) {
      label = (*target)["label"].get<std::string>();
    }
    if (!label) {
      call.reply.reject(invalid_arg(call, "target", "a window label"));
      return true;
    }
    // Unlike emit, a single target that does not exist is an error the page hears of.
    Window* window = call.app.window(*label);
    if (window == nullptr) {
      call.reply.reject("window \"" + *label + "\" not found");
      return true;
    }
    window->emit_from(source, *event, payload);
    call.reply.resolve();
    return true;
  }

 private:
  unsigned next_listener_ = 1;
};

// The calling window's own state; pages never create or close windows, nor reach other windows'.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }

  // Commands with a value return through answer(); the two that merely act fall through to the
  // shared resolve at the end. Names not matched here go to query(), whose result decides whether
  // the command is known.
  bool command(Invoke& call) override {
    Window& window = call.window;
    const std::string& c = call.command;
    if (c == "set_size") return set_size(call);
    if (c == "start_dragging") {
      window.start_dragging();
    } else if (c == "internal_toggle_maximize") {
      // A window that cannot be resized stays as it is, and the page still gets success instead of
      // a rejection.
      if (window.facts().resizable) window.toggle_maximize();
    } else if (c == "available_monitors") {
      // Starts as an array so that no monitors gives [] and not null.
      Json all = Json::array();
      for (const Monitor& monitor : call.app.monitors()) all.push_back(monitor_json(monitor));
      return answer(call, std::move(all));
    } else if (c == "primary_monitor") {
      for (const Monitor& monitor : call.app.monitors()) {
        if (monitor.primary) return answer(call, monitor_json(monitor));
      }
      // Reached when no monitor is marked primary; the page gets null.
      return answer(call, nullptr);
    } else if (c == "current_monitor") {
      const WindowGeometry g = window.geometry();
      // The centre decides, not the corner: a window at x 1800 with width 400 has its centre at
      // 2000, so it counts as being on a second monitor that starts at 1920.
      return answer(call, monitor_at(call.app.monitors(), g.x + g.width / 2, g.y + g.height / 2));
    } else if (c == "monitor_from_point") {
      const auto x = call.args.find("x");
      const auto y = call.args.find("y");
      if (x == call.args.end() || y == call.args.end() || !x->is_number() || !y->is_number()) {
        call.reply.reject(invalid_arg(call, "x", "a point's x and y"));
        return true;
      }
      // A plain cast rounds towards zero and would move -0.5 to 0, onto a monitor that starts
      // there. Flooring gives -1, which lies to the left of it.
      return answer(call, monitor_at(call.app.monitors(), static_cast<int>(std::floor(x->get<double>())),
                                     static_cast<int>(std::floor(y->get<double>()))));
    } else if (c == "cursor_position") {
      const auto cursor = call.app.cursor_position();
      // An unknown position is a rejection, not null, so a resolved answer always has an x and a
      // y.
      if (!cursor) {
        call.reply.reject("the pointer's position is not known");
        return true;
      }
      return answer(call, position_json(cursor->first, cursor->second));
    } else if (c == "get_all_windows") {
      Json labels = Json::array();
      for (Window* each : call.app.windows()) labels.push_back(each->label());
      return answer(call, std::move(labels));
    } else {
      return query(call);
    }
    // Reached by start_dragging and internal_toggle_maximize; the other branches have returned
    // already.
    call.reply.resolve();
    return true;
  }

 private:
  // Returns true so that a branch can settle the reply and report the command as handled in one
  // statement.
  static bool answer(Invoke& call, Json value) {
    call.reply.resolve(std::move(value));
    return true;
  }

  static bool set_size(Invoke& call) {
    // The size may sit under `value` or directly in the arguments: {"value": {"width": 800,
    // "height": 600}} and {"width": 800, "height": 600} ask for the same thing.
    const Json size = call.args.value("value", call.args);
    const auto width = size.find("width");
    const auto height = size.find("height");
    // find() on JSON that is not an object gives end(), so a `value` that is text or a number is
    // rejected here like a missing field.
    if (width == size.end() || height == size.end() || !width->is_number() || !height->is_number()) {
      call.reply.reject(invalid_arg(call, "value", "a width and a height"));
      return true;
    }
    const double w = width->get<double>();
    const double h = height->get<double>();
    // Stated as a negated range because comparisons with NaN are false, so NaN is refused as well.
    // The upper bound keeps the conversion to int in range. The test comes before rounding: 0.6 is
    // refused although it would round to 1.
    if (!(w >= 1 && h >= 1 && w <= 100000 && h <= 100000)) {
      call.reply.reject("invalid size " + width->dump() + " x " + height->dump() + ": both must be at least 1");
      return true;
    }
    // Rounds to the nearest whole number, halves away from zero: 800.5 becomes 801.
    call.window.set_size(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
    call.reply.resolve();
    return true;
  }

  // Answers the read-only questions from one snapshot of geometry and facts. An unknown name
  // returns false with the reply untouched, which command() passes on.
  static bool query(Invoke& call) {
    const std::string& c = call.command;
    const WindowGeometry g = call.window.geometry();
    const WindowFacts f = call.window.facts();
    Json value;
    // Mind the crossed sources: WindowGeometry supplies the outer position but the inner size,
    // while WindowFacts supplies the inner position and the outer size.
    if (c == "inner_position")
      value = position_json(f.inner_x, f.inner_y);
    else if (c == "outer_position")
      value = position_json(g.x, g.y);
    else if (c == "inner_size")
      value = size_json(g.width, g.height);
    else if (c == "outer_size")
      value = size_json(f.outer_width, f.outer_height);
    else if (c == "is_visible")
      value = call.window.is_visible();
    else if (c == "is_maximized")
      value = g.maximized;
    else if (c == "is_fullscreen")
      value = g.fullscreen;
    else if (c == "is_decorated")
      value = g.decorated;
    else if (c == "is_minimized")
      value = f.minimized;
    else if (c == "is_focused")
      value = f.focused;
    else if (c == "is_always_on_top")
      value = f.always_on_top;
    else if (c == "is_resizable" || c == "is_maximizable")
      value = f.resizable;
    else if (c == "is_enabled")
      value = f.enabled;
    else if (c == "is_closable" || c == "is_minimizable")
      value = true;  // closing hides every window
    else if (c == "scale_factor")
      value = f.scale_factor;
    else if (c == "theme")
      value = f.dark_theme ? "dark" : "light";
    else if (c == "title")
      value = f.title;
    else
      return false;
    call.reply.resolve(std::move(value));
    return true;
  }
};

// Each window has exactly one web view, labelled as its window and filling its client area.
class WebviewPlugin final : public Plugin {
 public:
  std::string name() const override { return "webview"; }

  bool command(Invoke& call) override {
    if (call.command == "get_all_webviews") {
      Json views = Json::array();
      for (Window* window : call.app.windows()) {
        // The view has no label of its own, so both fields carry the window's.
        views.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
      }
      call.reply.resolve(std::move(views));
    } else if (call.command == "webview_position") {
      call.reply.resolve(position_json(0, 0));  // relative to its window's client area
    } else if (call.command == "webview_size") {
      // The same two numbers as the window's inner_size, since the view fills the client area.
      const WindowGeometry g = call.window.geometry();
      call.reply.resolve(size_json(g.width, g.height));
    } else if (call.command == "internal_toggle_devtools") {
      // The command is known, so it is rejected with a reason and still counts as handled.
      call.reply.reject("the developer tools are only in development builds, where the web view's own menu opens them");
    } else {
      return false;
    }
    return true;
  }
};

// Path arithmetic for pages, and the well-known folders.
class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return "path"; }

  bool command(Invoke& call) override {
    const std::string& c = call.command;
    if (c == "join" || c == "resolve") return join(call, c == "resolve");
    if (c == "resolve_directory") return resolve_directory(call);
    // Unknown names leave before `path` is examined, so they are reported as unknown and not as a
    // bad argument.
    if (c != "basename" && c != "dirname" && c != "extname" && c != "is_absolute" && c != "normalize") return false;
    std::string text;
    // Nothing is replied here on failure: require_string is relied on to have rejected the call.
    if (!require_string(call, "path", text)) return true;
    const fs::path path(text);
    if (c == "is_absolute") {
      call.reply.resolve(path.is_absolute());
    } else if (c == "normalize") {
      // Works on the text alone, without the disk: "a/../b" becomes "b" even if "a" is a link or
      // does not exist. An empty path would stay empty, so it is given as ".".
      call.reply.resolve(path.empty() ? std::string(".") : path.lexically_normal().string());
    } else if (c == "dirname") {
      // Without trimming, the parent of "/a/b/" would be "/a/b"; trimmed, it is "/a". A bare
      // "file.txt" has no parent and fails, while "/" is its own parent.
      const fs::path parent = trimmed(path).parent_path();
      if (parent.empty()) return fail(call, "\"" + text + "\" has no parent folder");
      call.reply.resolve(parent.string());
    } else if (c == "extname") {
      // extension() includes the dot, so a size below 2 means none, or a lone dot as in "name.".
      // "photo.tar.gz" gives "gz"; ".profile" counts as a name without an extension.
      const std::string extension = trimmed(path).extension().string();
      if (extension.size() < 2) return fail(call, "\"" + text + "\" has no extension");
      call.reply.resolve(extension.substr(1));
    } else {
      std::string base = trimmed(path).filename().string();
      if (base.empty()) return fail(call, "\"" + text + "\" has no last part");
      // The suffix is compared as plain text, dot included: "photo.png" with ".png" gives "photo",
      // with "png" it gives "photo.". The name must be longer than the suffix, so ".png" is never
      // cut down to nothing.
      if (auto ext = string_arg(call, "ext"); ext && base.size() > ext->size() && base.ends_with(*ext)) {
        base.resize(base.size() - ext->size());
      }
      call.reply.resolve(base);
    }
    return true;
  }

 private:
  static bool fail(Invoke& call, std::string text) {
    call.reply.reject(std::move(text));
    return true;
  }

  // "a/b/" names b.
  static fs::path trimmed(const fs::path& path) {
    // Normalising keeps a trailing slash, which shows as an empty filename; taking the parent then
    // drops the slash and no real part. A bare "/" has no relative path and is returned whole.
    const fs::path normal = path.lexically_normal();
    return normal.filename().empty() && normal.has_relative_path() ? normal.parent_path() : normal;
  }

  static bool join(Invoke& call, bool absolute) {
    const auto parts = call.args.find("paths");
    if (parts == call.args.end() || !parts->is_array())
      return fail(call, invalid_arg(call, "paths", "a list of paths"));
    fs::path joined;
    // This start is the sole difference between the commands: in /home/u, the parts "a" and "../b"
    // resolve to "/home/u/b" but join to "b".
    if (absolute) {
      std::error_code ec;
      joined = fs::current_path(ec);
    }
    // An absolute part replaces what was gathered before it, as operator/= does: "a" then "/b"
    // gives "/b".
    for (const Json& part : *parts) {
      if (!part.is_string()) return fail(call, invalid_arg(call, "paths", "a list of paths"));
      joined /= part.get<std::string>();
    }
    call.reply.resolve(joined.empty() ? std::string(".") : joined.lexically_normal().string());
    return true;
  }

  static bool resolve_directory(Invoke& call) {
    std::string directory;
    if (!require_string(call, "directory", directory)) return true;
    auto folder = well_known_folder(directory, call.app.context().identifier);
    if (!folder) return fail(call, "unknown folder \"" + directory + "\"");
    // An empty `path` is skipped because appending it would add a trailing slash, turning "/tmp"
    // into "/tmp/".
    if (auto below = string_arg(call, "path"); below && !below->empty()) *folder /= *below;
    call.reply.resolve(folder->lexically_normal().string());
    return true;
  }
};

// Lets a page give up something it holds by id. The ids come from the shared table, where for
// instance the file-system plugin's `open` puts its files, so this one command serves whichever
// plugin added the entry.
class ResourcesPlugin final : public Plugin {
 public:
  std::string name() const override { return "resources"; }

  bool command(Invoke& call) override {
    if (call.command != "close") return false;
    const auto rid = call.args.find("rid");
    // Negative and fractional numbers are refused here, before the table is asked.
    if (rid == call.args.end() || !rid->is_number_unsigned())
      return fail(call, invalid_arg(call, "rid", "a resource id"));
    if (!ResourceTable::shared().close(rid->get<std::uint32_t>())) {
      return fail(call, "no resource with id " + std::to_string(rid->get<std::uint32_t>()));
    }
    call.reply.resolve();
    return true;
  }

 private:
  static bool fail(Invoke& call, std::string text) {
    call.reply.reject(std::move(text));
    return true;
  }
};

}  // namespace

// Builds a fresh set on every call and hands its ownership to the caller; the listener counters
// start again at 1 with it.
std::vector<std::unique_ptr<Plugin>> core_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<AppPlugin>());
  plugins.push_back(std::make_unique<EventPlugin>());
  plugins.push_back(std::make_unique<WindowPlugin>());
  plugins.push_back(std::make_unique<WebviewPlugin>());
  plugins.push_back(std::make_unique<PathPlugin>());
  plugins.push_back(std::make_unique<ResourcesPlugin>());
  constexpr const char* kScriptBuiltObjects =
      "pages build no native menus, trays or images from script; context menus go through "
      "show_native_context_menu and the application menu is the shell's own";
  // These names are registered too, with the reason as their text. The text is a string literal,
  // so the pointer stays valid for as long as the plugins live.
  for (const char* name : {"image", "menu", "tray"}) plugins.push_back(unavailable_plugin(name, kScriptBuiltObjects));
  return plugins;
}

}  // namespace halvi::framework
