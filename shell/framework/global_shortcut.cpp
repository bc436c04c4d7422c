/*
 * Splits the text at its plus signs, lower-cases each part and sorts it into a modifier flag or
 * the one key. Aliases are folded together on the way, so "Return" and "Enter" give equal
 * Shortcuts. The first part that does not fit refuses the whole text.
 */
#include "framework/global_shortcut.h"

#include <algorithm>
#include <cctype>

namespace halvi::framework {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_named_key(const std::string& key) {
  if (key.size() == 1) return std::isalnum(static_cast<unsigned char>(key[0])) != 0;
  // A lone "f" was already taken as a letter. "f5" gives 5 and passes, "f25" gives 25 and is
  // refused; with at most two digits, stoi cannot overflow.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    const std::string number = key.substr(1);
    if (!std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    const int n = std::stoi(number);
    return n >= 1 && n <= 24;
  }
  for (const char* named : {"space", "enter", "tab", "escape", "backspace", "delete", "insert", "home", "end", "pageup",
                            "pagedown", "up", "down", "left", "right"}) {
    if (key == named) return true;
  }
  return false;
}

}  // namespace

std::optional<Shortcut> parse_shortcut(std::string_view text) {
  Shortcut shortcut;
  std::size_t start = 0;
  // The bound includes the end so that a trailing plus is seen: "A+" leaves start at 2, equal to
  // the size, and the empty part there is refused.
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::string part =
        lower(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    const bool last = plus == std::string_view::npos;
    // Once a key is set, a further part of either kind is refused, so "A+Shift" fails.
    if (part.empty() || !shortcut.key.empty()) return std::nullopt;
    if (part == "commandorcontrol" || part == "cmdorctrl" || part == "command" || part == "cmd" || part == "control" ||
        part == "ctrl") {
      shortcut.control = true;
    } else if (part == "shift") {
      shortcut.shift = true;
    } else if (part == "alt" || part == "option") {
      shortcut.alt = true;
    } else if (part == "super" || part == "meta") {
      shortcut.super = true;
    } else if (part == "return") {
      shortcut.key = "enter";
    } else if (part == "esc") {
      shortcut.key = "escape";
    } else if (is_named_key(part)) {
      shortcut.key = part;
    } else {
      return std::nullopt;
    }
    if (last) break;
    start = plus + 1;
  }
  if (shortcut.key.empty()) return std::nullopt;
  return shortcut;
}

}  // namespace halvi::framework
