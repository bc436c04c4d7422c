// The framework's plugins, registered by start-up in its fixed order. Each takes the platform
// service it hands work to, so tests can give their own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/desktop.h"
#include "framework/dialog.h"
#include "framework/window_state.h"

namespace halvi::framework {

// The framework's own command sets (app, event, window, webview, path, resources), routed like
// any plugin and ahead of them.
std::vector<std::unique_ptr<Plugin>> core_plugins();

// A plugin whose commands are not built: every call to one of `commands` (all of its calls when the
// list is empty) fails with a text naming the command and `missing`.
std::unique_ptr<Plugin> unavailable_plugin(std::string name, std::string missing,
                                           std::vector<std::string> commands = {});

using UriOpener = std::function<void(const std::string& uri, LaunchDone done)>;

struct DialogService {
  std::function<void(const ConfirmRequest&, std::function<void(bool)>)> confirm = ask_confirm;
  std::function<void(const OpenRequest&, std::function<void(std::vector<std::filesystem::path>)>)> open = choose_paths;
};

// Opening links in the user's browser: URLs that match the context's open pattern, whole.
std::unique_ptr<Plugin> shell_plugin(UriOpener open = open_with_default_application);
// The application's URL scheme: the links it was opened with, and the event "deep-link://new-url"
// with each later list of them.
std::unique_ptr<Plugin> deep_link_plugin();
std::unique_ptr<Plugin> dialog_plugin(DialogService dialogs = {});
std::unique_ptr<Plugin> process_plugin();          // exit and restart requested by a page
std::unique_ptr<Plugin> global_shortcut_plugin();  // system-wide shortcuts
// Temporary files written by pages, within the grants' file-system scope (`$TEMP` is `temp`):
// write_file {path, data} and write {rid, data} take the bytes as Base64 text; open {path,
// options: {write or append}} answers a resource id that resources|close ends; mkdir {path} makes
// one new folder that only the user may enter; remove {path}.
std::unique_ptr<Plugin> fs_plugin(std::filesystem::path temp = temporary_folder());

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";
inline constexpr const char* kGlobalShortcutEvent = "global-shortcut://pressed";

}  // namespace halvi::framework
