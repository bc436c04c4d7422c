/*
 * Opens URIs, shows entries in the file manager and finds the user's folders through GLib.
 * Launches and reveals are asynchronous: the caller's LaunchDone moves to the heap, travels
 * through the GIO callbacks as their user data and gets nullopt for success or an error text. A
 * reveal first gets the session bus, then calls the file manager over it, and opens the parent
 * folder instead when either step fails. The callbacks need a running main loop.
 */
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "framework/desktop.h"
#include "framework/gtk/gobject.h"
#include "framework/platform.h"

namespace halvi::framework {
namespace fs = std::filesystem;

namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back what open_with_default_application allocated, so both ways out free it.
  std::unique_ptr<LaunchDone> done(static_cast<LaunchDone*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    (*done)(std::nullopt);
    return;
  }
  // The message belongs to the error, so it is copied before the error is cleared.
  std::string text = error != nullptr ? error->message : "the launch failed";
  g_clear_error(&error);
  (*done)(std::move(text));
}

// One reveal on its way: the entry, and where to answer once it was shown or has failed.
struct Reveal {
  fs::path entry;
  LaunchDone done;
};

// The folder holding the entry opened instead; its launch's outcome is the answer.
void reveal_by_opening_folder(std::unique_ptr<Reveal> reveal) {
  open_with_default_application(file_uri(reveal->entry.parent_path()), std::move(reveal->done));
}

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  gtk::GErrorSlot error;
  gtk::GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // Any reply counts as success, since its content is not read; only a failed call gives null.
  if (answer) {
    reveal->done(std::nullopt);
    return;
  }
  // The bus error is dropped here: the caller hears how opening the folder went, not why the first
  // attempt failed.
  reveal_by_opening_folder(std::move(reveal));
}

// Second step of a reveal. Ownership passes to on_items_shown through release(); on the early
// return it goes to the fallback instead. The local bus reference may end here, because the
// pending call keeps its own.
void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  gtk::GErrorSlot error;
  gtk::GObjectRef<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
  if (!bus) {
    reveal_by_opening_folder(std::move(reveal));
    return;
  }
  // ShowItems takes an array of URIs, here with one element. g_variant_new ends and clears the
  // builder, so it needs no clean-up.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(reveal->entry).c_str());
  // The bus starts a file manager that is installed but not running.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_items_shown, reveal.release());
}

// GLib returns null for a folder the user's desktop has not set up, which becomes nullopt.
std::optional<fs::path> special(GUserDirectory directory) {
  const char* folder = g_get_user_special_dir(directory);
  return folder != nullptr ? std::optional<fs::path>(folder) : std::nullopt;
}

}  // namespace

// Returns before the launch is done, so the callback must live on the heap until on_launched.
void open_with_default_application(const std::string& uri, LaunchDone done) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_launched, new LaunchDone(std::move(done)));
}

std::string file_uri(const fs::path& path) {
  gtk::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : "file://" + path.string();
}

void reveal_in_file_manager(const fs::path& entry, LaunchDone done) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Reveal{entry, std::move(done)});
}

fs::path temporary_folder() { return fs::path(g_get_tmp_dir()); }

// Names are matched exactly, case included, and an unknown one gives nullopt. The identifier
// matters only to the names starting with "app".
std::optional<fs::path> well_known_folder(std::string_view name, std::string_view identifier) {
  const fs::path home(g_get_home_dir());
  const fs::path data(g_get_user_data_dir());
  const std::string id(identifier);
  if (name == "home") return home;
  if (name == "temp") return temporary_folder();
  if (name == "cache") return fs::path(g_get_user_cache_dir());
  if (name == "config") return fs::path(g_get_user_config_dir());
  if (name == "data" || name == "localData") return data;
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "font") return data / "fonts";
  if (name == "runtime") return fs::path(g_get_user_runtime_dir());
  if (name == "executable") return home / ".local" / "bin";
  if (name == "resource") return resource_dir();
  // These folders are joined, not created, so they may not exist yet. With the identifier "demo"
  // and the default cache folder, appCache is ~/.cache/demo.
  if (name == "appCache") return fs::path(g_get_user_cache_dir()) / id;
  if (name == "appConfig") return fs::path(g_get_user_config_dir()) / id;
  if (name == "appData" || name == "appLocalData") return data / id;
  if (name == "appLog") return data / id / "logs";
  return std::nullopt;
}

// Asks the loaded library, so the answer can differ from the version of the headers built against.
std::string web_engine_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

}  // namespace halvi::framework
