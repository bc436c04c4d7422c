/*
 * Sorts opened URLs into local file paths and links. The scheme decides first; file URLs that name
 * another host are dropped before GIO turns the rest into paths.
 */
#include <gio/gio.h>

#include <algorithm>

#include "framework/gtk/gobject.h"
#include "framework/opened.h"
#include "framework/text.h"

namespace halvi::framework {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

bool names_another_host(std::string_view url) {
  if (url.size() < 7 || !equals_ignoring_case(url.substr(0, 7), "file://")) return false;
  // The host runs from index 7 to the next slash, or to the end without one; three slashes in a
  // row leave it empty, which counts as local.
  const std::string_view host =
      url.substr(7, url.find('/', 7) == std::string_view::npos ? std::string_view::npos : url.find('/', 7) - 7);
  return !host.empty() && !equals_ignoring_case(host, "localhost");
}

OpenedItems sort_opened(const std::vector<std::string>& urls) {
  OpenedItems items;
  for (const auto& url : urls) {
    gtk::GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    // Text without a scheme, such as a bare path, is skipped.
    if (!scheme) continue;
    if (!equals_ignoring_case(scheme.get(), "file")) {
      items.links.push_back(url);
      continue;
    }
    if (names_another_host(url)) continue;
    gtk::GObjectRef<GFile> file(g_file_new_for_uri(url.c_str()));
    gtk::GCharPtr path(g_file_get_path(file.get()));
    if (path) items.files.push_back(lossy_utf8(path.get()));
  }
  return items;
}

}  // namespace halvi::framework
