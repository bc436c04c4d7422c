// The page bridge's logic without the web view: the script pages get, the messages they post, the
// invoke-key check, and the routing of a command to a plugin (after the grant check) or to the
// program's command handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.h"

namespace halvi::framework {

// The name pages post bridge messages to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kBridgeHandlerName = "halvi";

struct BridgeMessage {
  std::string key;
  std::string command;
  Json args;  // always an object
};

// A message is a JSON text {key, command, args}; anything else is no message of ours.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

// The reply a page's script receives: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string reply_envelope(const Outcome& outcome);

// Compares in time independent of where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

struct PluginCommand {
  std::string plugin;
  std::string command;
  std::string grant() const { return plugin + "|" + command; }
};

// "plugin:<plugin>|<command>"; nullopt for the program's own command names.
std::optional<PluginCommand> parse_plugin_command(std::string_view command);

// A page is ours when its address is under the asset scheme's origin, or under the development URL
// in a development build (pass an empty dev_url otherwise).
bool is_own_page(std::string_view uri, std::string_view asset_scheme, std::string_view dev_url);

// The address a window loads for an application path such as "index.html?window=quick-capture".
// The origins our pages load from, comma-separated as the data server's HALVI_ALLOWED_ORIGINS takes
// them: the asset scheme's, then the development URL's when one is given.
std::string page_origins(std::string_view asset_scheme, std::string_view dev_url);

std::string page_address(std::string_view asset_scheme, std::string_view dev_url, std::string_view app_path);

// A press on an element carrying this attribute (itself, not a child of it) drags the window; a
// double press maximises or restores it.
inline constexpr std::string_view kDragRegionAttribute = "data-halvi-drag-region";

// The user script injected at document start into the top frame of our pages. The key lives only in
// the script's closure, so neither page scripts nor other frames can read it. It also makes the
// drag regions work.
std::string bridge_script(std::string_view invoke_key);

// What the native side runs in a page to deliver an event. An event another page emitted names that
// page's window, which listeners see as `windowLabel`; the shell's own events name none.
std::string event_delivery_script(std::string_view event, const EventPayload& payload,
                                  std::string_view source_window = {});

inline constexpr std::string_view kRefusedKey = "invoke refused: the invoke key is missing or wrong";
inline constexpr std::string_view kRefusedPage = "invoke refused: the page is not one of the application's pages";
inline constexpr std::string_view kRefusedMessage = "invoke refused: the message is not a command call";

class CommandRouter {
 public:
  CommandRouter(std::string invoke_key, const PermissionGrants& grants, std::vector<Plugin*> plugins,
                CommandHandler handler);

  // One message a page posted. `from_own_page` is the web view's own verdict on the page's address.
  void route(std::string_view message, bool from_own_page, Window& caller, AppHandle& app, Reply reply) const;

 private:
  std::string invoke_key_;
  const PermissionGrants& grants_;
  std::vector<Plugin*> plugins_;
  CommandHandler handler_;
};

}  // namespace halvi::framework
