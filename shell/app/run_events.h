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
// `dock-files-dropped` with the local files, then `native-opened-urls` with the links.
void handle_run_event(framework::AppHandle& app, const framework::RunEvent& event);

}  // namespace halvi::app
