// The framework's plugins. Those whose features are not built yet register as empty plugins in their
// place, so that the registration order stays what start-up fixes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/window_state.h"

namespace halvi::framework {

// The framework's own command sets (app, event, window), routed like any plugin and ahead of them.
std::vector<std::unique_ptr<Plugin>> core_plugins();

// A plugin with a name and nothing else yet.
std::unique_ptr<Plugin> empty_plugin(std::string name);

std::unique_ptr<Plugin> shell_plugin();            // opening links in the user's browser
std::unique_ptr<Plugin> deep_link_plugin();        // the application's URL scheme
std::unique_ptr<Plugin> dialog_plugin();           // native dialogs
std::unique_ptr<Plugin> process_plugin();          // exit and restart requested by a page
std::unique_ptr<Plugin> global_shortcut_plugin();  // system-wide shortcuts
std::unique_ptr<Plugin> fs_plugin();               // temporary files written by pages
std::unique_ptr<Plugin> updater_plugin();          // signed updates

}  // namespace halvi::framework
