// WebKit downloads of one web context: each asks for its place in a save dialog.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "framework/application.h"

namespace halvi::framework::gtk {

// `failed` runs on the main thread with the web view that started a download whose file could not
// be written, and the payload of kDownloadFailedEvent; the context keeps it for its life.
void handle_downloads(WebKitWebContext* context, std::function<void(WebKitWebView*, const Json&)> failed);

}  // namespace halvi::framework::gtk
