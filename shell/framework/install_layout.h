// The install layout that updates can switch in one step: every version in a folder of its own under
// `<prefix>/versions/`, and `<prefix>/current`, a link to one of them, naming the version that starts.
#pragma once

#include <filesystem>
#include <optional>

namespace halvi::framework {

struct InstallLayout {
  std::filesystem::path prefix;
  std::filesystem::path executable_name;

  std::filesystem::path versions() const { return prefix / "versions"; }
  std::filesystem::path current() const { return prefix / "current"; }
  // The stable path of the executable: it starts whichever version `current` names.
  std::filesystem::path launcher() const { return current() / executable_name; }
};

// The layout `executable` (a resolved path) belongs to, or nothing for a plain build folder.
inline std::optional<InstallLayout> install_layout_of(const std::filesystem::path& executable) {
  const auto version_folder = executable.parent_path();
  const auto versions = version_folder.parent_path();
  if (executable.empty() || versions.filename() != "versions") return std::nullopt;
  InstallLayout layout{versions.parent_path(), executable.filename()};
  std::error_code error;
  if (!std::filesystem::is_symlink(layout.current(), error)) return std::nullopt;
  return layout;
}

}  // namespace halvi::framework
