/*
 * Gathers the build's constants and settings into the one value the application starts from. The
 * overload without arguments supplies the embedded assets, and the other accepts any asset source.
 * Names and settings are copied into the context, while the assets are only pointed to.
 */
#include "config/app_context_builder.h"

#include "config/build_settings.h"
#include "config/embedded_assets.h"
#include "config/identity.h"
#include "config/permissions.h"
#include "config/security_policy.h"
#include "config/shell_open.h"
#include "config/window_icon.h"

namespace halvi::config {
namespace {

// Opens at 1440 by 900, with 1024 by 640 as the smallest size. The label has to agree with the one
// handle_run_event looks up, or the window could not be brought back after it was hidden.
framework::WindowConfig main_window() {
  framework::WindowConfig window;
  window.label = std::string(kMainWindowLabel);
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 1440;
  window.height = 900;
  window.min_width = 1024;
  window.min_height = 640;
  window.create_at_start = true;
  window.visible = true;
  window.focused = true;
  window.resizable = true;
  window.decorations = true;
  window.transparent = false;
  window.always_on_top = false;
  // The window-state plugin restores the last position; a first start takes the system's placement.
  window.center = false;
  // Dropped files reach the page as HTML drag-and-drop events with File objects.
  window.native_file_drop = false;
  return window;
}

}  // namespace

framework::AppContext build_app_context() { return build_app_context(embedded_assets()); }

framework::AppContext build_app_context(const framework::AssetSource& assets) {
  framework::AppContext context;
  context.product_name = std::string(kProductName);
  context.version = std::string(kVersion);
  context.identifier = std::string(kIdentifier);
  context.asset_scheme = std::string(build::kAssetScheme);
  context.dev_url = std::string(build::kDevUrl);
  context.windows.push_back(main_window());
  context.content_security_policy = content_security_policy(build::kAssetScheme, configured_policy_hosts());
  // Only the address is kept, so the asset source must outlive the context.
  context.assets = &assets;
  context.grants = permission_grants();

  context.deep_link_schemes = {std::string(kDeepLinkScheme)};
  context.shell_open_pattern = std::string(kShellOpenPattern);
  for (auto endpoint : build::kUpdaterEndpoints) {
    // An empty entry adds no endpoint: a list of one empty and one filled entry gives one.
    if (!endpoint.empty()) context.updater_endpoints.emplace_back(endpoint);
  }
  context.updater_public_key = std::string(build::kUpdaterPublicKey);

  // Both sides use one constant, so the icon is square. RGBA takes four bytes per pixel, so a side
  // of 32 would need 4096 bytes.
  context.icon_width = kWindowIconSize;
  context.icon_height = kWindowIconSize;
  context.icon_rgba = default_window_icon_rgba();
  return context;
}

}  // namespace halvi::config
