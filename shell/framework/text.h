// Small text helpers the platform layer needs before anything else exists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvi::framework {

bool is_valid_utf8(std::string_view bytes);

// Hex text of `bytes` random bytes from the system's generator.
std::string random_token(std::size_t bytes);

}  // namespace halvi::framework
