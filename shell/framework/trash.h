// The user's Trash. On Linux the freedesktop home trash: each entry in `files`, and beside it in
// `info` a record of where it came from and when, which file managers use to restore it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace halvi::framework {

// The home trash folder (on Linux $XDG_DATA_HOME/Trash), whether it exists yet or not.
std::filesystem::path home_trash_folder();

struct TrashSlot {
  std::filesystem::path destination;  // where the entry is to be moved
  std::filesystem::path record;       // the origin record written for it
};

// Takes the first free name that `name_for(0)`, `name_for(1)`, … give for the entry at `origin`
// (an absolute path) and writes its origin record. The record is created exclusively, so two moves
// at once never choose the same name. The error is the system's text.
std::variant<TrashSlot, std::string> reserve_trash_slot(const std::filesystem::path& origin,
                                                        const std::function<std::string(unsigned)>& name_for);

// Gives the name back after the move failed.
void release_trash_slot(const TrashSlot& slot);

// True when `entry` itself (a link is not followed) lies on the file system of the home trash, so a
// rename moves it there.
bool on_home_trash_volume(const std::filesystem::path& entry);

// Moves `entry` to the trash of its own volume (the freedesktop per-volume trash, through GIO),
// named as the desktop names it. nullopt on success, else the system's error text.
std::optional<std::string> trash_on_own_volume(const std::filesystem::path& entry);

}  // namespace halvi::framework
