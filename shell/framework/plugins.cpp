/*
 * Turns the commands a page sends to a plugin into work for a platform service or the application,
 * and hands each plugin out through a factory function. A `command` override returns false,
 * without replying, for a command it does not own. Once it recognises the name it returns true,
 * even if it rejects the arguments. Where the answer comes later, the callback holds its own copy
 * of `call.reply`, because the call itself is only borrowed for the length of `command`.
 */
#include "framework/plugins.h"

#include <algorithm>
#include <regex>

#include "framework/plugin_args.h"

namespace halvi::framework {
namespace fs = std::filesystem;

namespace {

class UnavailablePlugin final : public Plugin {
 public:
  UnavailablePlugin(std::string name, std::string missing, std::vector<std::string> commands)
      : name_(std::move(name)), missing_(std::move(missing)), commands_(std::move(commands)) {}
  std::string name() const override { return name_; }

  bool command(Invoke& call) override {
    // A command outside a non-empty list gets no reply here; returning false leaves it to the
    // caller.
    if (!commands_.empty() && std::find(commands_.begin(), commands_.end(), call.command) == commands_.end())
      return false;
    // For a plugin named "updater" and the command "check" the text starts "plugin:updater|check
    // is not available yet: ".
    call.reply.reject("plugin:" + name_ + "|" + call.command + " is not available yet: " + missing_);
    return true;
  }

 private:
  std::string name_;
  std::string missing_;
  std::vector<std::string> commands_;
};

class ShellPlugin final : public Plugin {
 public:
  explicit ShellPlugin(UriOpener open) : open_(std::move(open)) {}
  std::string name() const override { return "shell"; }

  void initialise(AppHandle& app) override { compile(app.context().shell_open_pattern); }

  bool command(Invoke& call) override {
    if (call.command != "open") return false;
    std::string url;
    if (!require_string(call, "path", url)) return true;
    // The pattern is still unset if initialise has not run or if the context's pattern is empty.
    // In the second case compile leaves it unset again and the next test rejects the URL.
    if (!pattern_) compile(call.app.context().shell_open_pattern);
    if (!pattern_ || !std::regex_match(url, *pattern_)) {
      call.reply.reject("URL not allowed to be opened by the shell: " + url);
      return true;
    }
    // The opener may answer after this method has returned, so the reply and the URL are captured
    // by value.
    open_(url, [reply = call.reply, url](std::optional<std::string> error) {
      if (error)
        reply.reject("Failed to open " + url + ": " + *error);
      else
        reply.resolve();
    });
    return true;
  }

 private:
  // The pattern has to be valid ECMAScript syntax, since std::regex throws std::regex_error for a
  // malformed one and nothing here catches it.
  void compile(const std::string& pattern) {
    if (pattern.empty()) return;  // no pattern admits nothing
    pattern_.emplace(pattern, std::regex::ECMAScript);
  }

  UriOpener open_;
  std::optional<std::regex> pattern_;
};

bool has_scheme(const std::string& url, const std::vector<std::string>& schemes) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

// Keeps the latest batch of links, so a page that was not listening when the event went out can
// still ask for it.
class DeepLinkPlugin final : public Plugin {
 public:
  std::string name() const override { return "deep-link"; }

  void run_event(AppHandle& app, const RunEvent& event) override {
    if (event.kind != RunEventKind::opened_urls) return;
    std::vector<std::string> links;
    for (const auto& url : event.urls) {
      if (has_scheme(url, app.context().deep_link_schemes)) links.push_back(url);
    }
    // A batch without a matching link leaves the earlier one in place and sends no event.
    if (links.empty()) return;
    // Stored before the event goes out, so a page that answers the event with get_current gets
    // this same batch. It replaces the earlier batch and is not added to it.
    current_ = links;
    app.emit(kDeepLinkEvent, links);
  }

  bool command(Invoke& call) override {
    if (call.command != "get_current") return false;
    // Null until the first batch arrives; reading does not clear it, so repeated calls give the
    // same links.
    call.reply.resolve(current_ ? Json(*current_) : Json(nullptr));
    return true;
  }

 private:
  std::optional<std::vector<std::string>> current_;
};

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(DialogService dialogs) : dialogs_(std::move(dialogs)) {}
  std::string name() const override { return "dialog"; }

  bool command(Invoke& call) override {
    if (call.command == "confirm") return confirm(call);
    if (call.command == "open") return open(call);
    return false;
  }

 private:
  // Only `message` is required. The other fields take their default when they are missing and also
  // when they are not strings.
  bool confirm(Invoke& call) {
    ConfirmRequest request;
    if (!require_string(call, "message", request.message)) return true;
    request.title = string_arg(call, "title").value_or("");
    request.kind = string_arg(call, "kind").value_or("info");
    request.ok_label = string_arg(call, "okLabel").value_or("OK");
    request.cancel_label = string_arg(call, "cancelLabel").value_or("Cancel");
    dialogs_.confirm(request, [reply = call.reply](bool confirmed) { reply.resolve(confirmed); });
    return true;
  }

  bool open(Invoke& call) {
    // The options may sit under "options" or be the arguments themselves.
    const Json options = call.args.value("options", call.args);
    OpenRequest request;
    // value() with a string default throws when the key holds another type. The title is therefore
    // fetched as plain Json first and read as text only if it is a string; a title of 5 becomes
    // empty.
    request.title = options.value("title", Json("")).is_string() ? options.value("title", "") : "";
    // Only a literal true counts; 1 and "true" compare unequal to Json(true) and leave the option
    // off.
    request.directory = options.value("directory", Json(false)) == Json(true);
    request.multiple = options.value("multiple", Json(false)) == Json(true);
    if (const auto start = options.find("defaultPath"); start != options.end() && start->is_string()) {
      request.start_folder = fs::path(start->get<std::string>());
    }
    if (const auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
      for (const Json& each : *filters) {
        if (!each.is_object()) continue;
        FileFilter filter;
        filter.name = each.value("name", Json("")).is_string() ? each.value("name", "") : "";
        // Iterating a single Json value yields the value itself, so "extensions": "png" works like
        // ["png"]. A filter left with no extensions is still passed on.
        for (const Json& extension : each.value("extensions", Json::array())) {
          if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
        }
        request.filters.push_back(std::move(filter));
      }
    }
    // The answer's shape follows the request, not the number of paths: one chosen file gives "/a"
    // normally but ["/a"] when `multiple` was set. An empty choice gives null in both cases.
    dialogs_.open(request, [reply = call.reply, multiple = request.multiple](std::vector<fs::path> chosen) {
      if (chosen.empty()) return reply.resolve(nullptr);
      if (!multiple) return reply.resolve(chosen.front().string());
      Json paths = Json::array();
      for (const auto& path : chosen) paths.push_back(path.string());
      reply.resolve(std::move(paths));
    });
    return true;
  }

  DialogService dialogs_;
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
      // A missing code, or one that is not an integer, such as "3" or 1.5, exits with 0.
      const int code = it != call.args.end() && it->is_number_integer() ? it->get<int>() : 0;
      call.reply.resolve();
      call.app.request_exit(code);
      return true;
    }
    return false;
  }
};

// System-wide shortcuts a page asks for (`shortcut` or `shortcuts`, as "CommandOrControl+Shift+K"):
// each press reaches the asking window's page as kGlobalShortcutEvent with {shortcut, state}.
class GlobalShortcutPlugin final : public Plugin {
 public:
  std::string name() const override { return "global-shortcut"; }

  bool command(Invoke& call) override {
    if (call.command != "register" && call.command != "unregister") return false;
    std::vector<std::string> shortcuts;
    // Both arguments may be given together; the single one is put first. Entries that are not
    // strings are skipped, and the call is rejected only if nothing remains.
    if (const auto one = string_arg(call, "shortcut")) shortcuts.push_back(*one);
    if (const auto many = call.args.find("shortcuts"); many != call.args.end() && many->is_array()) {
      for (const Json& each : *many) {
        if (each.is_string()) shortcuts.push_back(each.get<std::string>());
      }
    }
    if (shortcuts.empty()) {
      call.reply.reject(invalid_arg(call, "shortcuts", "one or more key combinations"));
      return true;
    }
    // Shortcuts are handled in order and the first failed registration ends the loop. With A, B
    // and C where B is refused, A stays registered, C is not tried and the page gets the error for
    // B.
    for (const std::string& shortcut : shortcuts) {
      if (call.command == "unregister") {
        call.app.unregister_global_shortcut(shortcut);
        continue;
      }
      // The window's label is captured instead of a pointer, because the window may be gone when
      // the key is pressed; the lookup then gives null and the press is ignored. The handler
      // reports releases too, told apart by `state`.
      auto pressed = [label = call.window.label(), shortcut](AppHandle& app, ShortcutState state) {
        Window* window = app.window(label);
        if (window == nullptr) return;
        window->emit(kGlobalShortcutEvent,
                     Json{{"shortcut", shortcut}, {"state", state == ShortcutState::pressed ? "Pressed" : "Released"}});
      };
      if (auto error = call.app.register_global_shortcut(shortcut, std::move(pressed))) {
        call.reply.reject("Failed to register shortcut " + shortcut + ": " + *error);
        return true;
      }
    }
    call.reply.resolve();
    return true;
  }
};

}  // namespace

// The plugin classes stay in the unnamed namespace, so callers hold them only through the Plugin
// interface.
std::unique_ptr<Plugin> unavailable_plugin(std::string name, std::string missing, std::vector<std::string> commands) {
  return std::make_unique<UnavailablePlugin>(std::move(name), std::move(missing), std::move(commands));
}

std::unique_ptr<Plugin> shell_plugin(UriOpener open) { return std::make_unique<ShellPlugin>(std::move(open)); }
std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }
std::unique_ptr<Plugin> dialog_plugin(DialogService dialogs) {
  return std::make_unique<DialogPlugin>(std::move(dialogs));
}
std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

std::unique_ptr<Plugin> global_shortcut_plugin() { return std::make_unique<GlobalShortcutPlugin>(); }

}  // namespace halvi::framework
