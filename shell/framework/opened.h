// What the system asks the application to open: local files and links of other schemes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvi::framework {

struct OpenedItems {
  std::vector<std::string> files;  // local paths as the platform's file objects give them, invalid UTF-8 replaced
  std::vector<std::string> links;  // every URL of another scheme, as given
};

// file: URLs of this machine (no host or "localhost") become paths; file: URLs of another host and
// text that is no URL are dropped.
OpenedItems sort_opened(const std::vector<std::string>& urls);

// A file: URL that names another machine; it is never read as a local path.
bool names_another_host(std::string_view url);

}  // namespace halvi::framework
