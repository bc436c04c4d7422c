// The application context: everything the framework needs, fixed at build time, before it can build
// the application. shell/config fills it in; the framework only reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halvi::framework {

struct WindowConfig {
  std::string label;
  std::string url;  // an application path such as "index.html", served by the asset protocol
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool create_at_start = true;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool center = false;
  // Off: files dragged onto the window reach the page as ordinary HTML drag-and-drop events.
  bool native_file_drop = true;
};

// The built web UI, read-only. Bodies come back decompressed.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual std::optional<std::string> body(std::string_view key) const = 0;
  virtual std::vector<std::string_view> keys() const = 0;
  // The policy sources ('sha256-…') of the scripts a page may run: the global list, then the page's own.
  virtual std::vector<std::string_view> script_hashes(std::string_view page_key) const = 0;
};

// Which plugin commands pages may invoke, and from which windows. The program's own commands need no grant.
struct PermissionGrants {
  std::vector<std::string> window_labels;  // exact labels, e.g. "main", "quick-capture"
  std::set<std::string> commands;          // "<plugin>|<command>", e.g. "process|restart"
  std::vector<std::string> fs_scope;       // path patterns, "$TEMP" and "$TEMP/**"

  bool allows(std::string_view window_label, std::string_view plugin_command) const {
    bool window_ok = false;
    for (const auto& label : window_labels) window_ok = window_ok || label == window_label;
    return window_ok && commands.count(std::string(plugin_command)) > 0;
  }
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;    // reverse-DNS application identifier; also names the web view's cache folder
  std::string asset_scheme;  // the URI scheme the embedded files are served under (host "localhost")
  std::string dev_url;       // development builds load the page from here instead of the embedded files
  std::vector<WindowConfig> windows;
  std::string content_security_policy;  // the served policy gets script hashes and nonces added per page
  const AssetSource* assets = nullptr;
  PermissionGrants grants;

  std::vector<std::string> deep_link_schemes;
  std::string shell_open_pattern;  // a URL passed to the shell plugin's open must match it whole
  std::vector<std::string> updater_endpoints;
  std::string updater_public_key;

  int icon_width = 0;
  int icon_height = 0;
  std::vector<std::uint8_t> icon_rgba;
};

}  // namespace halvi::framework
