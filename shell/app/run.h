// The shell's start-up: everything before the run loop, in its fixed order.
#pragma once

namespace halvi::app {

// Called once by main on the main thread; the process ends inside it.
[[noreturn]] void run();

}  // namespace halvi::app
