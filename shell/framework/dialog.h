// Native dialogs. They live on the main thread; a worker that asks for one waits for the answer.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvi::framework {

struct ConfirmRequest {
  std::string title;
  std::string message;
  std::string kind = "info";  // "info", "warning" or "error": the dialog's icon
  std::string ok_label = "OK";
  std::string cancel_label = "Cancel";
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "png", "pdf"
};

struct OpenRequest {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::optional<std::filesystem::path> start_folder;  // the home folder when none is given
  std::vector<FileFilter> filters;
};

struct SaveRequest {
  std::string title;
  std::string suggested_name;                         // offered in the name field
  std::optional<std::filesystem::path> start_folder;  // the home folder when none is given
};

// These ask over the window that has the focus and answer on the main thread; call them there.
// A confirmation answers true only for the OK button; closing the dialog is a cancel.
void ask_confirm(const ConfirmRequest& request, std::function<void(bool confirmed)> answer);
// The chosen paths, none when the user cancelled.
void choose_paths(const OpenRequest& request, std::function<void(std::vector<std::filesystem::path>)> answer);
// Where to save one file, nullopt when the user cancelled. Choosing a file that exists asks first
// whether to replace it, so an answer may be written over.
void choose_save_path(const SaveRequest& request, std::function<void(std::optional<std::filesystem::path>)> answer);

// Asks the user for one folder, starting in the home folder, over the window that has the focus.
// Blocks the calling thread until the user chooses (the folder's path) or cancels (nullopt). Never
// call it on the main thread: the dialog needs that thread's loop to run.
std::optional<std::filesystem::path> blocking_pick_folder(const std::string& title);

}  // namespace halvi::framework
