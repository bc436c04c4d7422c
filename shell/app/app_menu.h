// The application's menu bar: the platform's standard items only, none with an action of our own.
#pragma once

#include <optional>
#include <string>

#include "framework/application.h"

namespace halvi::app {

// The four submenus "Halvi", "Edit", "View" and "Window".
framework::Menu app_menu(const std::string& app_name);

// Builds and installs the menu; the first error, which ends start-up as a setup error.
std::optional<std::string> install_app_menu(framework::AppHandle& app);

}  // namespace halvi::app
