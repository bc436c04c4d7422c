// Child web views: a capture's web page (or a library PDF) shown by a native web view of its own over
// the page's placeholder in the detail view. The page asks for them by label; the platform layer keeps
// them. Their pages are outside pages: no bridge, no asset scheme, only web addresses.
#pragma once

#include <string>
#include <string_view>

#include "framework/application.h"
#include "services/result.h"

namespace halvi::features {

using Bounds = framework::ChildViewRect;

inline constexpr double kCreatedCornerRadius = 16.0;

// The address a child may be sent to: an absolute http or https URL, parsed as a browser parses it.
// Fails with the parser's text ("relative URL without a base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character") or with
// "unsupported URL scheme: {}". Answers the address as the web view should load it.
services::Result<std::string> parse_web_url(std::string_view text);

// The height of the calling window's title bar above its page, in logical pixels: the distance
// between the page area's top and the frame's, else the difference of their heights, never negative.
double title_bar_height(const framework::WindowFrameMetrics& metrics);

// Every navigation of a child, subframes included (the platform cannot tell them apart): web pages
// and the in-page kinds a web page builds its frames from; never files, mail or other applications'
// schemes, nor our own asset scheme.
bool allow_web_navigation(std::string_view url);

// What a child shows in place of a page that could not be loaded: our own words, the address it
// tried, in either colour scheme; never the engine's error page.
std::string failed_page_html(std::string_view url);

// The commands, run on the main thread in the order the page sent them.
services::Status webview_create(framework::AppHandle& app, framework::Window& caller, const std::string& id,
                                const std::string& url, const Bounds& bounds);
services::Status webview_navigate(framework::AppHandle& app, const std::string& id, const std::string& url);
services::Status webview_set_bounds(framework::AppHandle& app, framework::Window& caller, const std::string& id,
                                    const Bounds& bounds);
services::Status webview_set_visible(framework::AppHandle& app, const std::string& id, bool visible);
services::Status webview_set_corner_radius(framework::AppHandle& app, const std::string& id, double radius);
services::Status webview_close(framework::AppHandle& app, const std::string& id);

}  // namespace halvi::features
