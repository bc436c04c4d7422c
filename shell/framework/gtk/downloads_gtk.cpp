#include "framework/gtk/downloads_gtk.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/dialog.h"
#include "framework/downloads.h"
#include "framework/gtk/gobject.h"

namespace halvi::framework::gtk {
namespace {

using FailureReport = std::function<void(WebKitWebView*, const Json&)>;

// The name the page gave, kept on the download so its failure can name it.
constexpr const char* kSuggestedName = "halvi-suggested-name";

// The dialog opens in the user's download folder when there is one, else in the home folder.
std::optional<std::filesystem::path> download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::error_code error;
  if (folder == nullptr || !std::filesystem::is_directory(folder, error)) return std::nullopt;
  return std::filesystem::path(folder);
}

// WebKit waits for the destination until it is set or the download is cancelled, so the dialog
// answers later; the download is held meanwhile.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string name = download_file_name(suggested != nullptr ? suggested : "");
  g_object_set_data_full(G_OBJECT(download), kSuggestedName, g_strdup(suggested != nullptr ? suggested : ""), g_free);
  auto held = std::make_shared<GObjectRef<WebKitDownload>>(WEBKIT_DOWNLOAD(g_object_ref(download)));
  SaveRequest request;
  request.title = "Save File";
  request.suggested_name = name;
  request.start_folder = download_folder();
  choose_save_path(request, [held](std::optional<std::filesystem::path> chosen) {
    if (!chosen) {
      webkit_download_cancel(held->get());
      return;
    }
    webkit_download_set_allow_overwrite(held->get(), TRUE);  // the dialog asked before replacing a file
    webkit_download_set_destination(held->get(), chosen->c_str());
  });
  return TRUE;
}

// A cancelled save dialog is the user's own choice, not a failure: the page hears of it so it does
// not go on showing the file as saved, and nothing is logged.
void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  const auto* stored = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kSuggestedName));
  const std::string_view name = stored != nullptr ? stored : "";
  const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  if (!cancelled) {
    const char* destination = webkit_download_get_destination(download);
    std::fprintf(stderr, "Failed to save download \"%s\": %s\n", destination != nullptr ? destination : "",
                 error->message);
    std::fflush(stderr);
  }
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    (*static_cast<const FailureReport*>(data))(
        view, cancelled ? download_cancelled(name) : download_failure(name, error->message));
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, std::function<void(WebKitWebView*, const Json&)> failed) {
  // The report lives as long as the context's handler, which may outlive any one download.
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), new FailureReport(std::move(failed)),
      [](gpointer data, GClosure*) { delete static_cast<FailureReport*>(data); }, GConnectFlags{});
}

}  // namespace halvi::framework::gtk
