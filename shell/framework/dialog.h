// Native dialogs. They live on the main thread; a worker that asks for one waits for the answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvi::framework {

// Asks the user for one folder, starting in the home folder, over the window that has the focus.
// Blocks the calling thread until the user chooses (the folder's path) or cancels (nullopt). Never
// call it on the main thread: the dialog needs that thread's loop to run.
std::optional<std::filesystem::path> blocking_pick_folder(const std::string& title);

}  // namespace halvi::framework
