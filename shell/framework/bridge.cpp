/*
 * Carries a page's call to native code and the answer back. The script from bridge_script posts a
 * JSON text with the invoke key, a command and arguments; CommandRouter::route checks page,
 * message and key in that order, then hands the call to a plugin or the command handler;
 * reply_envelope writes an outcome in the form that script unpacks. Events go the other way, as
 * script text calling the delivery function the same script defined. The address functions tell
 * which pages are the application's own and build the addresses windows load.
 */
#include "framework/bridge.h"

namespace halvi::framework {

std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is no object and fails the
  // next check.
  const Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return std::nullopt;
  BridgeMessage parsed;
  parsed.command = command->get<std::string>();
  // A missing or non-string key leaves parsed.key empty, which is no error here; route refuses it
  // later, as invoke_key_matches accepts no empty key.
  if (const auto key = message.find("key"); key != message.end() && key->is_string()) {
    parsed.key = key->get<std::string>();
  }
  parsed.args = Json::object();
  // Absent and null arguments both become {}; an array or a scalar makes the whole message
  // invalid.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::nullopt;
    parsed.args = *args;
  }
  return parsed;
}

std::string reply_envelope(const Outcome& outcome) {
  Json envelope =
      outcome.ok ? Json{{"ok", true}, {"value", outcome.value}} : Json{{"ok", false}, {"error", outcome.error}};
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
  // An empty expected key matches nothing, not even an empty given one.
  if (expected.empty() || expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Differing bits are collected rather than returning at the first mismatch, so the loop runs
    // the full length.
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return difference == 0;
}

std::optional<PluginCommand> parse_plugin_command(std::string_view command) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!command.starts_with(kPrefix)) return std::nullopt;
  command.remove_prefix(kPrefix.size());
  const auto bar = command.find('|');
  // "plugin:event|emit" splits into "event" and "emit"; a second bar would stay in the command.
  // With an empty half or no bar the result is nullopt, and route offers the full name to the
  // program's handler.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == command.size()) return std::nullopt;
  return PluginCommand{std::string(command.substr(0, bar)), std::string(command.substr(bar + 1))};
}

namespace {

// "<scheme>://<host>/": the origin with the path's leading slash, so "halvi-app://localhost.evil/"
// and "halvi-app://localhostx/" are not taken for ours.
bool has_origin_prefix(std::string_view uri, std::string_view origin_with_slash) {
  // Every text starts with the empty text, so the empty origin that origin_of_dev_url returns for
  // a URL without "://" must be ruled out.
  return !origin_with_slash.empty() && uri.starts_with(origin_with_slash);
}

std::string origin_of_dev_url(std::string_view dev_url) {
  const auto scheme_end = dev_url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  // Starts behind "://" so that its slashes are not taken for the path. Without a path this is
  // npos and substr keeps the whole text.
  const auto path_start = dev_url.find('/', scheme_end + 3);
  return std::string(dev_url.substr(0, path_start)) + "/";
}

}  // namespace

bool is_own_page(std::string_view uri, std::string_view asset_scheme, std::string_view dev_url) {
  if (!asset_scheme.empty()) {
    const std::string origin = std::string(asset_scheme) + "://localhost/";
    if (has_origin_prefix(uri, origin)) return true;
    // A web view may report the bare origin without its slash.
    if (uri == origin.substr(0, origin.size() - 1)) return true;
  }
  return !dev_url.empty() && has_origin_prefix(uri, origin_of_dev_url(dev_url));
}

std::string page_origins(std::string_view asset_scheme, std::string_view dev_url) {
  std::string origins = std::string(asset_scheme) + "://localhost";
  if (std::string dev_origin = origin_of_dev_url(dev_url); !dev_origin.empty()) {
    dev_origin.pop_back();  // an origin has no path, not even "/"
    origins += "," + dev_origin;
  }
  return origins;
}

std::string page_address(std::string_view asset_scheme, std::string_view dev_url, std::string_view app_path) {
  while (app_path.starts_with('/')) app_path.remove_prefix(1);
  // A development URL takes precedence over the asset scheme, and its own path is kept.
  // "index.html?window=a" becomes that base followed by "?window=a".
  if (!dev_url.empty()) {
    std::string base(dev_url);
    if (!base.ends_with('/')) base.push_back('/');
    // The development server serves its entry page at "/".
    if (app_path.starts_with("index.html")) app_path.remove_prefix(std::string_view("index.html").size());
    return base + std::string(app_path);
  }
  return std::string(asset_scheme) + "://localhost/" + std::string(app_path);
}

// The script leaves at once in a subframe, in a page that already has the bridge, or where the
// message handler is absent. Its two globals are defined without flags, which makes them read-only
// and non-configurable. Delivery walks a copy of the listeners, so a handler may add or remove
// some meanwhile, and an exception in one is logged without stopping the rest.
std::string bridge_script(std::string_view invoke_key) {
  // A JSON dump is a quoted, escaped literal, so a quote or backslash in the value cannot end the
  // string early.
  const std::string key = Json(std::string(invoke_key)).dump();
  const std::string handler = Json(std::string(kBridgeHandlerName)).dump();
  const std::string drag_region = Json(std::string(kDragRegionAttribute)).dump();
  // Everything the bridge relies on is taken before any page script can replace it.
  return R"JS((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__HALVI_SHELL__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[)JS" +
         handler + R"JS(];
  if (!channel) return;
  const key = )JS" +
         key + R"JS(;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const reject = Promise.reject.bind(Promise);
  const resolve = Promise.resolve.bind(Promise);
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const listeners = new Map();
  let nextId = 1;

  function invoke(command, args) {
    let text;
    try {
      text = stringify({ key: key, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return reject(String(error));
    }
    return post(text).then(function (reply) {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function listen(event, handler) {
    const id = nextId++;
    listeners.set(id, { event: String(event), handler: handler });
    return resolve(function unlisten() { listeners.delete(id); });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  function deliver(event, payload, windowLabel) {
    for (const [id, listener] of Array.from(listeners)) {
      if (listener.event !== event) continue;
      const received = { event: event, id: id, payload: payload };
      if (typeof windowLabel === "string") received.windowLabel = windowLabel;
      try {
        listener.handler(received);
      } catch (error) {
        console.error(error);
      }
    }
  }

  define(window, "__HALVI_SHELL__", { value: freeze({ invoke: invoke, listen: listen, emit: emit }) });
  define(window, "__HALVI_SHELL_DELIVER__", { value: deliver });

  // Captured before the page's own handlers, so none of them can keep a drag region from working.
  window.addEventListener("mousedown", function (event) {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute()JS" +
         drag_region + R"JS()) return;
    event.preventDefault();
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(command).catch(function (error) { console.error(error); });
  }, true);
})();
)JS";
}

std::string event_delivery_script(std::string_view event, const EventPayload& payload, std::string_view source_window) {
  const auto dump = [](const EventPayload& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  const std::string source = source_window.empty() ? "" : ", " + dump(EventPayload(std::string(source_window)));
  // The && makes this a no-op where the bridge is not installed. Event "saved" with payload 3 from
  // window "main" passes "saved", 3, "main"; without a source the third argument is left out.
  return "window.__HALVI_SHELL_DELIVER__ && window.__HALVI_SHELL_DELIVER__(" + dump(EventPayload(std::string(event))) +
         ", " + dump(payload) + source + ");";
}

// The grants are held by reference and the plugins as raw pointers that are not deleted here, so
// both must outlive the router.
CommandRouter::CommandRouter(std::string invoke_key, const PermissionGrants& grants, std::vector<Plugin*> plugins,
                             CommandHandler handler)
    : invoke_key_(std::move(invoke_key)), grants_(grants), plugins_(std::move(plugins)), handler_(std::move(handler)) {}

void CommandRouter::route(std::string_view text, bool from_own_page, Window& caller, AppHandle& app,
                          Reply reply) const {
  if (!from_own_page) return reply.reject(std::string(kRefusedPage));
  auto message = parse_bridge_message(text);
  if (!message) return reply.reject(std::string(kRefusedMessage));
  if (!invoke_key_matches(invoke_key_, message->key)) return reply.reject(std::string(kRefusedKey));

  const std::string not_found = "Command " + message->command + " not found";
  if (const auto plugin_command = parse_plugin_command(message->command)) {
    // Checked before the plugin is looked up, so a command without a grant gets the same answer
    // whether or not the plugin exists.
    if (!grants_.allows(caller.label(), plugin_command->grant())) {
      return reply.reject(message->command + " not allowed on window \"" + caller.label() + "\"");
    }
    for (Plugin* plugin : plugins_) {
      if (plugin->name() != plugin_command->plugin) continue;
      Invoke call{plugin_command->command, std::move(message->args), caller, app, reply};
      // True means the plugin took the call and the router sends no reply. False ends the search,
      // as the arguments have been moved into this call.
      if (plugin->command(call)) return;
      break;
    }
    return reply.reject(not_found);
  }

  Invoke call{message->command, std::move(message->args), caller, app, reply};
  // An unset handler counts like one that declines: the page is told the command was not found.
  if (handler_ && handler_(call)) return;
  reply.reject(not_found);
}

}  // namespace halvi::framework
