// Files a page hands its web view to download, such as the data export: the user chooses where each
// one goes in a save dialog, and a page whose file could not be written hears of it.
#pragma once

#include <string>
#include <string_view>

#include "framework/application.h"

namespace halvi::framework {

// Sent to the page that started a download when its file was not written: with
// {"fileName": the name the page gave, "error": the system's text} when writing failed, or with
// {"fileName": the name the page gave, "cancelled": true} when the user cancelled the save dialog.
inline constexpr std::string_view kDownloadFailedEvent = "download-failed";

// The name the save dialog offers: the page's suggestion without any folders in it, or "download"
// when nothing usable is left.
std::string download_file_name(std::string_view suggested);

Json download_failure(std::string_view file_name, std::string_view error);
Json download_cancelled(std::string_view file_name);

}  // namespace halvi::framework
