// The shell's code inside the web processes of its own pages (the main window and quick capture),
// loaded by WebKit from resources/web-process. It gives memory back once the page has done some
// work and gone still.
//
// The page is one document for the whole session: a closed detail, another project or view only
// changes the address (history.pushState), a palette search only asks the data server. What such a
// view held (an editor with its document, its DOM, what was painted for it) becomes garbage, but
// JavaScriptCore schedules its full collections by the size of its own heap, where a closed editor
// is small, and not by the native memory its wrappers keep alive: over a day of details it let
// hundreds of megabytes of closed views pile up. Its public call, JSGarbageCollect, only hints, and
// the hint made no difference. So a moment after the page last changed its address or sent a
// request, once the process is quiet and if it has worked since the last time, it runs one full
// collection and then hands the free memory left in glibc's heaps back to the system, as the shell
// does for its own.
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <malloc.h>
#include <time.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr guint kStillMs = 2000;
// A page that keeps asking (a progress poll every half second) is not still, but is not kept from
// a release for longer than this.
constexpr gint64 kLongestWaitUs = 30 * G_USEC_PER_SEC;
// Less CPU time than this since the last release (a status poll, say) is not worth a collection.
constexpr double kWorthReleasingCpuMs = 100;
// The collection stops the page for a few tens of milliseconds, so it waits for a moment in which
// the process does next to nothing (no typing, scrolling or painting), for a few seconds at most.
constexpr guint kQuietProbeMs = 250;
constexpr double kQuietCpuMs = 5;
constexpr int kMostProbes = 20;

using CollectFunction = void (*)(JSContextRef);

// JavaScriptCore exports a synchronous full collection but declares it in a header it does not
// install; it is looked up by name so that a WebKit without it falls back to the hint.
CollectFunction full_collection() {
  static const auto collect =
      reinterpret_cast<CollectFunction>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return collect != nullptr ? collect : JSGarbageCollect;
}

double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The collection, the heaps and the CPU clock are the process's, whatever page asked.
double cpu_after_release = 0;

struct PageMemory {
  WebKitWebPage* page;
  guint timer = 0;
  gint64 waiting_since_us = 0;
  double cpu_at_probe = 0;
  int probes = 0;
};

void release_memory(PageMemory& memory) {
  memory.waiting_since_us = 0;
  // The C API's collection takes a JSContextRef, which only this deprecated getter gives; the
  // GLib JSCContext has no collection of its own.
  WebKitFrame* frame = webkit_web_page_get_main_frame(memory.page);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) full_collection()(context);
  malloc_trim(0);
  cpu_after_release = process_cpu_ms();
}

gboolean on_quiet_probe(gpointer data) {
  auto& memory = *static_cast<PageMemory*>(data);
  const double cpu = process_cpu_ms();
  const bool quiet = cpu - memory.cpu_at_probe < kQuietCpuMs;
  memory.cpu_at_probe = cpu;
  if (!quiet && ++memory.probes < kMostProbes) return G_SOURCE_CONTINUE;
  memory.timer = 0;
  release_memory(memory);
  return G_SOURCE_REMOVE;
}

gboolean on_still(gpointer data) {
  auto& memory = *static_cast<PageMemory*>(data);
  memory.timer = 0;
  memory.cpu_at_probe = process_cpu_ms();
  if (memory.cpu_at_probe - cpu_after_release < kWorthReleasingCpuMs) {
    memory.waiting_since_us = 0;
    return G_SOURCE_REMOVE;
  }
  memory.probes = 0;
  memory.timer = g_timeout_add(kQuietProbeMs, on_quiet_probe, &memory);
  return G_SOURCE_REMOVE;
}

// The page did something: the wait for a still moment starts again, unless it has lasted too long.
void restart_still_timer(PageMemory& memory) {
  const gint64 now = g_get_monotonic_time();
  if (memory.waiting_since_us == 0) memory.waiting_since_us = now;
  if (memory.timer != 0 && now - memory.waiting_since_us > kLongestWaitUs) return;
  if (memory.timer != 0) g_source_remove(memory.timer);
  memory.timer = g_timeout_add(kStillMs, on_still, &memory);
}

void on_address_changed(WebKitWebPage*, GParamSpec*, gpointer data) {
  restart_still_timer(*static_cast<PageMemory*>(data));
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest*, WebKitURIResponse*, gpointer data) {
  restart_still_timer(*static_cast<PageMemory*>(data));
  return FALSE;  // the request goes on as it is
}

void on_page_finalized(gpointer data, GObject*) {
  auto* memory = static_cast<PageMemory*>(data);
  if (memory->timer != 0) g_source_remove(memory->timer);
  delete memory;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* memory = new PageMemory{page};
  g_signal_connect(page, "notify::uri", G_CALLBACK(on_address_changed), memory);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), memory);
  g_object_weak_ref(G_OBJECT(page), on_page_finalized, memory);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
