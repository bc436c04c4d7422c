// Where things live on Linux (XDG base directories) and how the process reaches itself (/proc).
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "framework/install_layout.h"
#include "framework/platform.h"
#include "framework/text.h"

namespace halvi::framework {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> environment_folder(const char* name, bool must_be_absolute) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  fs::path folder(value);
  if (must_be_absolute && !folder.is_absolute()) return std::nullopt;
  return folder;
}

// XDG: the variable when it names an absolute folder, else the fallback under HOME.
std::optional<fs::path> xdg_folder(const char* variable, const char* under_home, std::string_view identifier) {
  if (auto folder = environment_folder(variable, true)) return *folder / std::string(identifier);
  if (auto home = home_dir()) return *home / under_home / std::string(identifier);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_dir() { return environment_folder("HOME", false); }

bool has_gpu_render_node(const fs::path& device_folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(device_folder, ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_web_rendering() {
  // WebKit draws pages with Skia through GL. Without a GPU that GL is Mesa's software rasteriser,
  // slower than Skia's own CPU drawing, and it compiles its shaders anew at every start (about a
  // second of CPU time before the first board frame, 40 MB more memory). A value the user set wins.
  constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (std::getenv(kCpuRendering) != nullptr || has_gpu_render_node("/dev/dri")) return;
  setenv(kCpuRendering, "1", 0);
}

void choose_memory_heaps() {
  // glibc gives every thread that allocates a heap of its own, up to eight per core, and keeps
  // what was freed in it: each of the worker pool's threads that decompressed a page file held
  // a few hundred KB after start-up. The shell's threads seldom allocate at the same moment.
  mallopt(M_ARENA_MAX, 2);
}

void release_free_memory() { malloc_trim(0); }

std::optional<fs::path> platform_cache_dir(std::string_view identifier) {
  return xdg_folder("XDG_CACHE_HOME", ".cache", identifier);
}

std::optional<fs::path> platform_data_dir(std::string_view identifier) {
  return xdg_folder("XDG_DATA_HOME", ".local/share", identifier);
}

std::optional<fs::path> platform_website_data_dir(std::string_view identifier) {
  return xdg_folder("XDG_DATA_HOME", ".local/share", std::string(identifier) + "-website-data");
}

void move_older_website_data(std::string_view identifier) {
  const auto older = platform_data_dir(identifier);
  const auto own = platform_website_data_dir(identifier);
  std::error_code ec;
  if (!older || !own || fs::exists(*own, ec) || !fs::is_directory(*older, ec)) return;
  fs::create_directories(*own, ec);
  if (ec) return;
  // What WebKitGTK keeps under its base data folder.
  for (const char* name : {"localstorage", "storage", "databases", "indexeddb", "mediakeys", "serviceworkers",
                           "deviceidhashsalts", "itp"}) {
    std::error_code ignored;
    if (fs::exists(*older / name, ignored)) fs::rename(*older / name, *own / name, ignored);
  }
}

fs::path own_executable() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : executable;
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

fs::path resource_dir() { return own_executable().parent_path() / "resources"; }

std::string restart_process() {
  // In an install that updates, the launcher starts the version `current` names now, which an
  // update may have switched since this process began; the running file is that older version.
  fs::path executable = own_executable();
  if (const auto layout = install_layout_of(executable)) executable = layout->launcher();
  std::vector<std::string> arguments = process_arguments();
  if (arguments.empty()) arguments.push_back(executable.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(executable.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace halvi::framework
