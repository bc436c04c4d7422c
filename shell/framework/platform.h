// The platform's own answers to where things live and how the process reaches itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvi::framework {

// HOME, when it is set to a non-empty folder name that is valid UTF-8.
std::optional<std::filesystem::path> home_dir();

// The web view's cache folder for the application: $XDG_CACHE_HOME (when absolute) or $HOME/.cache,
// then the identifier. Nullopt when neither names a folder.
std::optional<std::filesystem::path> platform_cache_dir(std::string_view identifier);

// The application's data folder of the platform: $XDG_DATA_HOME or $HOME/.local/share, then the
// identifier. Older builds kept their database there; start-up migrates it from there.
std::optional<std::filesystem::path> platform_data_dir(std::string_view identifier);

// The web view's persistent website data (local storage and the like), in a folder of its own beside
// the application's data folder, so the migration never reads WebKit's files as ours.
std::optional<std::filesystem::path> platform_website_data_dir(std::string_view identifier);

// Moves the website data that earlier builds let the web view keep in the application's data folder
// into its own folder, once: only while that folder does not exist yet.
void move_older_website_data(std::string_view identifier);

// The running executable and the arguments it was started with (argv[0] first).
std::filesystem::path own_executable();
std::vector<std::string> process_arguments();

// Whether the device folder (/dev/dri) holds a render node, the way programs reach a GPU. Without
// one, GL is a software rasteriser.
bool has_gpu_render_node(const std::filesystem::path& device_folder);

// Chooses how web pages are drawn, before any web view or other thread exists, as it may set the
// environment the web processes inherit: with no GPU, on the CPU.
void choose_web_rendering();

// Fits the memory allocator to the shell, before any other thread exists: its threads allocate
// little, so they share two heaps instead of each keeping one of its own.
void choose_memory_heaps();

// Hands the allocator's free pages back to the system (what a burst of work freed stays mapped
// otherwise, though nothing uses it).
void release_free_memory();

// <folder of the executable>/resources
std::filesystem::path resource_dir();

// Replaces the process with a fresh copy of its executable and the same arguments; returns only on
// failure, with the system's error text.
std::string restart_process();

}  // namespace halvi::framework
