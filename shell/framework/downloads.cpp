/*
 * Reduces a suggested download name to its last path part and builds the JSON that reports a
 * failed or cancelled save.
 */
#include "framework/downloads.h"

namespace halvi::framework {

std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of('/');
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  // Catches "docs/", where nothing follows the last slash, and "a/..".
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

Json download_failure(std::string_view file_name, std::string_view error) {
  return Json{{"fileName", std::string(file_name)}, {"error", std::string(error)}};
}

Json download_cancelled(std::string_view file_name) {
  return Json{{"fileName", std::string(file_name)}, {"cancelled", true}};
}

}  // namespace halvi::framework
