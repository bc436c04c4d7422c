#include "app/run_events.h"

#include <optional>
#include <string_view>

#include "framework/text.h"
#include "services/setup.h"

namespace halvi::app {
namespace {

constexpr std::string_view kMainWindow = "main";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The URL's scheme (RFC 3986: a letter, then letters, digits, "+", "-", "."), or nullopt.
std::optional<std::string_view> scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return url.substr(0, colon);
}

// The local path a file: URL names, or nullopt when it names another machine or no path.
std::optional<std::string> local_path(std::string_view url) {
  std::string_view rest = url.substr(url.find(':') + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));  // a query or fragment is no part of the path
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equals_ignoring_case(host, "localhost")) return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && framework::hex_digit_value(rest[i + 1]) >= 0 &&
        framework::hex_digit_value(rest[i + 2]) >= 0) {
      path += static_cast<char>(framework::hex_digit_value(rest[i + 1]) * 16 + framework::hex_digit_value(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;  // no file system path holds one
  return framework::lossy_utf8(path);
}

void show_main_window(framework::AppHandle& app) {
  if (framework::Window* main = app.window(kMainWindow)) {
    main->show();
    main->focus();
  }
}

}  // namespace

void hide_window_on_close(framework::Window& window, framework::WindowEvent& event) {
  if (event.kind != framework::WindowEventKind::close_requested) return;
  window.hide();
  event.prevent_close();
}

OpenedUrls split_opened_urls(const std::vector<std::string>& urls) {
  OpenedUrls split;
  for (const auto& url : urls) {
    const auto scheme = scheme_of(url);
    if (!scheme) continue;
    if (!equals_ignoring_case(*scheme, "file")) {
      split.links.push_back(url);
    } else if (auto path = local_path(url)) {
      split.files.push_back(std::move(*path));
    }
  }
  return split;
}

void handle_run_event(framework::AppHandle& app, const framework::RunEvent& event) {
  switch (event.kind) {
    case framework::RunEventKind::exit_requested:
    case framework::RunEventKind::exit:
      // Runs on both when a page asks for the exit; the second finds nothing left to stop.
      services::stop_child_servers(app);
      break;
    case framework::RunEventKind::reopen:
      show_main_window(app);
      break;
    case framework::RunEventKind::opened_urls: {
      const OpenedUrls split = split_opened_urls(event.urls);
      if (!split.files.empty()) {
        show_main_window(app);
        app.emit("dock-files-dropped", split.files);
      }
      if (!split.links.empty()) {
        show_main_window(app);
        app.emit("native-opened-urls", split.links);
      }
      break;
    }
    case framework::RunEventKind::ready:
      break;
  }
}

}  // namespace halvi::app
