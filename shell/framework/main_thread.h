// Work for the window system happens on the main thread; anything else posts it here.
#pragma once

#include <functional>

namespace halvi::framework {

// Runs `work` on the main thread's loop, soon; safe from any thread.
void run_on_main(std::function<void()> work);

// The thread that called this first is the main thread (the application builder calls it).
void mark_main_thread();
bool on_main_thread();

}  // namespace halvi::framework

// Debug builds stop where code that needs the main thread runs elsewhere.
#ifdef NDEBUG
#define HALVI_ASSERT_MAIN_THREAD() ((void)0)
#else
#include <cassert>
#define HALVI_ASSERT_MAIN_THREAD() assert(::halvi::framework::on_main_thread())
#endif
