// How the application lives and ends: closing a window only hides it; run events reopen the main
// window, hand opened files and links to the pages, and stop the child servers at the end.
#pragma once

#include <string>
#include <vector>

#include "framework/application.h"

namespace halvi::app {

// Every window's close request becomes hiding it; other window events are left alone.
void hide_window_on_close(framework::Window& window, framework::WindowEvent& event);

// Exit requested and the final exit: the stop routine. Reopen: show and focus `main`. Opened URLs:
// `dock-files-dropped` with the local files, then `native-opened-urls` with the other links.
void handle_run_event(framework::AppHandle& app, const framework::RunEvent& event);

struct OpenedUrls {
  std::vector<std::string> files;  // local paths, percent-decoded, invalid UTF-8 replaced
  std::vector<std::string> links;  // every URL of another scheme, as given
};

// file: URLs of this machine (no host or "localhost") become paths; file: URLs of another host and
// text that is no URL are dropped.
OpenedUrls split_opened_urls(const std::vector<std::string>& urls);

}  // namespace halvi::app
