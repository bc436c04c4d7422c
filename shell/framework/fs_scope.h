// Where the file-system plugin may write and remove: the granted scope, after full normalisation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/fd.h"

namespace halvi::framework {

// An admitted entry: its folder, opened, and its name in that folder. The commands act through the
// descriptor, so what they touch is the folder that was checked, whatever is renamed meanwhile.
struct FsTarget {
  Fd folder;
  std::string name;
  std::filesystem::path path;  // as resolved, for messages
};

class FsScope {
 public:
  // Patterns as the grants give them: "$TEMP" (the folder itself) and "$TEMP/**" (everything
  // below it), `$TEMP` standing for `temp`. Other patterns admit nothing.
  FsScope(const std::vector<std::string>& patterns, const std::filesystem::path& temp);

  // The path's folder and name, or why it is refused. A path must be absolute and valid UTF-8 with
  // no "." or ".." part; its folder must exist and resolve inside the scope. The folder is then
  // opened from the scope's root one part at a time, following no link, so a folder swapped for a
  // link after the check leads nowhere. The last part itself is not followed: the commands never
  // follow it.
  std::variant<FsTarget, std::string> admit(std::string_view path) const;

 private:
  std::filesystem::path root_;
  bool exact_ = false;  // the root itself
  bool below_ = false;  // everything below it
};

}  // namespace halvi::framework
