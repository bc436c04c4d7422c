/*
 * Hands work to GLib's default main context and records which thread counts as main; the idle
 * source owns each heap-held function and frees it after its single run.
 */
#include <glib.h>

#include <atomic>
#include <thread>

#include "framework/main_thread.h"

namespace halvi::framework {

namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> work) {
  // The default main context is the one the GTK run loop iterates.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_work, new std::function<void()>(std::move(work)), free_work);
}

void mark_main_thread() {
  std::thread::id none{};
  // Succeeds only while the stored id is empty, so the first caller wins.
  main_thread_id.compare_exchange_strong(none, std::this_thread::get_id());
}

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

}  // namespace halvi::framework
