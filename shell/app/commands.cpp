#include "app/commands.h"

namespace halvi::app {

bool dispatch_command(framework::Invoke& call) {
  (void)call;
  return false;  // no command of the program's own exists yet
}

}  // namespace halvi::app
