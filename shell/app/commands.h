// The program's own commands, as pages invoke them by name.
#pragma once

#include "framework/application.h"

namespace halvi::app {

// False for a name that is none of ours: the framework answers "Command {} not found".
bool dispatch_command(framework::Invoke& call);

}  // namespace halvi::app
