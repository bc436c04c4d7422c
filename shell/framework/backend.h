// The one entry point of a window-system backend: builds the application the builder described.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "framework/application.h"

namespace halvi::framework {

std::variant<std::unique_ptr<App>, std::string> build_platform_app(AppDefinition definition, AppContext context);

}  // namespace halvi::framework
