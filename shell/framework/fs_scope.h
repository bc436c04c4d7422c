// Where the file-system plugin may write and remove: the granted scope, after full normalisation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvi::framework {

class FsScope {
 public:
  // Patterns as the grants give them: "$TEMP" (the folder itself) and "$TEMP/**" (everything
  // below it), `$TEMP` standing for `temp`. Other patterns admit nothing.
  FsScope(const std::vector<std::string>& patterns, const std::filesystem::path& temp);

  // The path with its folder's links resolved, or why it is refused. A path must be absolute and
  // valid UTF-8 with no "." or ".." part; its folder must exist and resolve inside the scope, so a
  // link cannot lead out. The last part itself is not followed: the commands never follow it.
  std::variant<std::filesystem::path, std::string> admit(std::string_view path) const;

 private:
  std::vector<std::filesystem::path> exact_;
  std::vector<std::filesystem::path> below_;
};

}  // namespace halvi::framework
