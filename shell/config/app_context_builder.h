// The application context the framework is built from: identity, the main window, the security
// policy, plugin settings, command grants, the embedded web UI and the default window icon.
#pragma once

#include "framework/app_context.h"

namespace halvi::config {

// Runs on the configuration thread; the result is read-only from then on.
framework::AppContext build_app_context();

// The same around another asset table (tests, or a caller that already holds the embedded one).
framework::AppContext build_app_context(const framework::AssetSource& assets);

}  // namespace halvi::config
