// What the shell plugin's open command may hand to the user's browser or mail program.
#pragma once

#include <string_view>

namespace halvi::config {

// A URL must match the whole pattern: a mailto: address, a tel: number, or an http(s) URL whose
// host starts with a word character. Everything else (file: URLs among them) is refused.
inline constexpr std::string_view kShellOpenPattern = R"(((mailto:\w+)|(tel:[+\d][\d() -]+)|(https?://\w+)).+)";

bool shell_open_allows(std::string_view url);

}  // namespace halvi::config
