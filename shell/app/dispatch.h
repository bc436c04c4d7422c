// The program's own commands, as pages invoke them by name: the command table and its dispatcher.
#pragma once

#include "framework/application.h"

namespace halvi::app {

// False for a name that is none of ours: the framework answers "Command {} not found". Names are
// compared exactly, letter case included. Synchronous commands answer before this returns; task
// commands decode their arguments and run on the worker pool.
bool dispatch_command(framework::Invoke& call);

}  // namespace halvi::app
