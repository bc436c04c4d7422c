// Paths as the messages and the web UI see them, and the path comparisons the folder rules need.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace halvi::services {

std::string path_text(const std::filesystem::path& path);  // framework::lossy_utf8 of the native bytes
// A path as progress and warning lines print it: in double quotes, with quotes and backslashes escaped.
std::string quoted(const std::filesystem::path& path);
std::string_view trim(std::string_view text);

// Component-wise equality after resolving "." and ".." by name (links are not followed).
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `inner` is `outer` or lies below it, compared component by component after lexical
// normalisation. With `resolve_links`, existing parts of both paths are also resolved first, so a
// link into the folder counts as inside.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer, bool resolve_links = false);

}  // namespace halvi::services
