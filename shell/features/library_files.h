// Commands on files for the web UI: moving dropped source files to the Trash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/trash.h"
#include "services/result.h"

namespace halvi::features {

// Where trashed entries go; tests give their own. Entries on the home Trash's file system are
// renamed into it under names of our own; others go to the trash of their own volume, and only when
// that volume has none are they copied into the home Trash.
struct Trash {
  std::function<std::variant<framework::TrashSlot, std::string>(const std::filesystem::path& origin,
                                                                const std::function<std::string(unsigned)>& name_for)>
      reserve;
  std::function<void(const framework::TrashSlot&)> release;
  std::function<bool(const std::filesystem::path& entry)> on_home_volume;
  std::function<std::optional<std::string>(const std::filesystem::path& entry)> trash_on_own_volume;
};
Trash system_trash();

// The name for the n-th try: the name itself, then "report 1.pdf", "report 2.pdf"; the extension is
// what follows the last full stop, but a name whose only full stop leads it (".profile") has none.
std::string counted_name(const std::string& name, unsigned n);

// Moves each existing path, which must lie inside the home folder, to the Trash in order; answers how
// many were moved. The first failure ends the command; entries moved before it stay in the Trash.
services::Result<std::uint32_t> trash_files(const std::vector<std::string>& paths, const Trash& trash = system_trash());

}  // namespace halvi::features
