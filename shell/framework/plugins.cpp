#include "framework/plugins.h"

namespace halvi::framework {

namespace {

class EmptyPlugin final : public Plugin {
 public:
  explicit EmptyPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }

  bool command(Invoke& call) override {
    if (call.command == "restart") {
      // The answer may never reach the page: the process is replaced first.
      call.reply.resolve();
      call.app.request_restart();
      return true;
    }
    if (call.command == "exit") {
      const auto it = call.args.find("code");
      const int code = it != call.args.end() && it->is_number_integer() ? it->get<int>() : 0;
      call.reply.resolve();
      call.app.request_exit(code);
      return true;
    }
    return false;
  }
};

// Events between pages: a page's emit reaches every window's page.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }

  bool command(Invoke& call) override {
    const auto event = call.args.find("event");
    if (call.command != "emit" && call.command != "emit_to") return false;
    if (event == call.args.end() || !event->is_string() || event->get<std::string>().empty()) {
      call.reply.reject("invalid args `event` for command `" + call.command + "`: expected a non-empty string");
      return true;
    }
    const Json payload = call.args.value("payload", Json());
    if (call.command == "emit") {
      call.app.emit(event->get<std::string>(), payload);
    } else {
      const auto target = call.args.find("target");
      if (target == call.args.end() || !target->is_string()) {
        call.reply.reject("invalid args `target` for command `emit_to`: expected a window label");
        return true;
      }
      if (Window* window = call.app.window(target->get<std::string>()))
        window->emit(event->get<std::string>(), payload);
    }
    call.reply.resolve();
    return true;
  }
};

// What a page may ask about the application itself.
class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }

  bool command(Invoke& call) override {
    const AppContext& context = call.app.context();
    if (call.command == "version") {
      call.reply.resolve(context.version);
    } else if (call.command == "name") {
      call.reply.resolve(context.product_name);
    } else if (call.command == "identifier") {
      call.reply.resolve(context.identifier);
    } else {
      return false;
    }
    return true;
  }
};

// The calling window's own state; pages never create or close windows.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }

  bool command(Invoke& call) override {
    Window& window = call.window;
    if (call.command == "set_size") {
      const Json size = call.args.value("value", call.args);
      const auto width = size.find("width");
      const auto height = size.find("height");
      if (width == size.end() || height == size.end() || !width->is_number() || !height->is_number()) {
        call.reply.reject("invalid args `value` for command `set_size`: expected a width and a height");
        return true;
      }
      window.set_size(static_cast<int>(width->get<double>()), static_cast<int>(height->get<double>()));
      call.reply.resolve();
    } else if (call.command == "is_visible") {
      call.reply.resolve(window.is_visible());
    } else if (call.command == "inner_size" || call.command == "outer_size") {
      const WindowGeometry g = window.geometry();
      call.reply.resolve(Json{{"width", g.width}, {"height", g.height}});
    } else if (call.command == "is_maximized") {
      call.reply.resolve(window.geometry().maximized);
    } else if (call.command == "is_fullscreen") {
      call.reply.resolve(window.geometry().fullscreen);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> core_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<AppPlugin>());
  plugins.push_back(std::make_unique<EventPlugin>());
  plugins.push_back(std::make_unique<WindowPlugin>());
  return plugins;
}

std::unique_ptr<Plugin> empty_plugin(std::string name) { return std::make_unique<EmptyPlugin>(std::move(name)); }

std::unique_ptr<Plugin> shell_plugin() { return empty_plugin("shell"); }
std::unique_ptr<Plugin> deep_link_plugin() { return empty_plugin("deep-link"); }
std::unique_ptr<Plugin> dialog_plugin() { return empty_plugin("dialog"); }
std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }
std::unique_ptr<Plugin> global_shortcut_plugin() { return empty_plugin("global-shortcut"); }
std::unique_ptr<Plugin> fs_plugin() { return empty_plugin("fs"); }
std::unique_ptr<Plugin> updater_plugin() { return empty_plugin("updater"); }

}  // namespace halvi::framework
