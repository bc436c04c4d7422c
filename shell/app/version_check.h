// The one thing that must happen before any web view exists: a web cache from another version is
// deleted, so the new version never runs on the old one's cached files.
#pragma once

#include <ostream>
#include <string_view>

namespace halvi::app {

// Compares `.app-version` in the data folder with `version`; on a difference (a missing file too)
// and with HOME set, deletes the web view's cache folder and says so.
void clear_web_cache_after_upgrade(std::string_view version, std::string_view identifier, std::ostream& out,
                                   std::ostream& err);

}  // namespace halvi::app
