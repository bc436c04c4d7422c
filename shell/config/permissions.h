// Which plugin commands the pages may invoke, and from which windows. The program's own commands
// need no grant; everything a page may not call (creating or closing windows from a page, for one)
// is simply absent here, and the framework refuses it.
#pragma once

#include <string>
#include <vector>

#include "framework/app_context.h"

namespace halvi::config {

// "<plugin>|<command>", as pages invoke them with "plugin:<plugin>|<command>".
std::vector<std::string> granted_plugin_commands();

// One grant for both windows, `main` and `quick-capture`, and the file-system scope: the system's
// temporary folder and everything below it.
framework::PermissionGrants permission_grants();

}  // namespace halvi::config
