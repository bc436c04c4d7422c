// System-wide key combinations as pages and the shell name them ("CommandOrControl+Shift+Space"),
// read into modifiers and a key the backend can grab.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvi::framework {

struct Shortcut {
  bool control = false;  // Command on macOS, so CommandOrControl is Control here
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // the key's lower-case name: "space", "a", "f5", "1", "enter"

  bool operator==(const Shortcut&) const = default;
};

// Modifiers and then one key, joined by "+", in any case; nullopt for anything else (no key, two
// keys, an unknown name).
std::optional<Shortcut> parse_shortcut(std::string_view text);

}  // namespace halvi::framework
