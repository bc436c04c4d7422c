/*
 * Tests a URL against a regular expression that is compiled on first use and reused.
 */
#include "config/shell_open.h"

#include <regex>
#include <string>

namespace halvi::config {

bool shell_open_allows(std::string_view url) {
  static const std::regex pattern(std::string(kShellOpenPattern), std::regex::ECMAScript);
  return std::regex_match(url.begin(), url.end(), pattern);
}

}  // namespace halvi::config
