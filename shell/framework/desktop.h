// The desktop's own services that plugins hand work to: the user's default applications, the
// well-known folders and the web engine. The GTK backend answers them through GIO and GLib.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::framework {

// nullopt on success, else the system's error text.
using LaunchDone = std::function<void(std::optional<std::string> error)>;

// Opens the URI with the application the user chose for its scheme or type. Call on the main
// thread; `done` runs there too, once the launch succeeded or failed.
void open_with_default_application(const std::string& uri, LaunchDone done);

// The file: URI of an absolute path, as the desktop's programs take it.
std::string file_uri(const std::filesystem::path& path);

// Shows the entry selected in its folder: the file manager's FileManager1 service on the session
// bus, or, with no bus or no such service, the folder opened with the default application. Call on
// the main thread; `done` runs there too.
void reveal_in_file_manager(const std::filesystem::path& entry, LaunchDone done);

// The folder a page may name by its role: "home", "temp", "cache", "config", "data", "localData",
// "document", "download", "picture", "video", "audio", "desktop", "public", "template", "font",
// "runtime", "executable", "resource", and the application's own "appCache", "appConfig",
// "appData", "appLocalData", "appLog" (`identifier` names those). nullopt for any other name or a
// folder the desktop does not have.
std::optional<std::filesystem::path> well_known_folder(std::string_view name, std::string_view identifier);

// The system's temporary folder ($TMPDIR, else /tmp).
std::filesystem::path temporary_folder();

// The version of the web engine the windows run on, e.g. "WebKitGTK 2.50.1".
std::string web_engine_version();

}  // namespace halvi::framework
