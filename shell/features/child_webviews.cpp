/*
 * Carries out the page's commands for child web views: it checks the address, finds or creates the
 * view by id, and passes position, visibility and corner radius on to it. parse_web_url cleans the
 * text, then checks scheme, host and port; it does not rewrite the address, so the cleaned text is
 * what gets loaded. Creation, navigation and new-window requests share that check, while a view's
 * own navigations are held to the wider scheme list of allow_web_navigation. The AppHandle keeps
 * the views, and each command looks its view up afresh.
 */
#include "features/child_webviews.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvi::features {
namespace {

using services::Error;
using services::failure;
using services::Result;
using services::Status;

// These helpers know ASCII only; unlike the <cctype> functions they ignore the locale and accept
// negative char values.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme as a browser reads it, in lower case; empty when the text has none.
std::string scheme_of(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return {};
  std::string scheme;
  for (char c : text) {
    if (c == ':') return scheme;
    // Any other character before the first colon means there is no scheme: "a/b:c" stops at the
    // slash.
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += lower(c);
  }
  return {};
}

// Leading and trailing controls and spaces go, and tabs and line breaks anywhere.
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // Tabs and line breaks must go before the scheme is read, since a tab in the middle of "http"
  // would otherwise hide it from scheme_of.
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Applied to the decoded, converted name, so a delimiter written as "%2F" is caught as "/". The
// unsigned parameter keeps bytes above 0x7f from comparing as negative and passing for controls.
bool forbidden_in_domain(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  for (char f : std::string_view("#%/:<>?@[\\]^|")) {
    if (c == static_cast<unsigned char>(f)) return true;
  }
  return false;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and hexadecimal, or stoi could throw; a malformed escape such as
    // "%zz" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      // Skips the two digits, and the loop's own step passes the percent sign. Decoded text is not
      // scanned again: "%2541" gives "%41".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One part of an IPv4 address: decimal, 0x hexadecimal or 0-led octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Only a bare "0x" is empty by now, and it counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    // 99 exceeds every radix and so marks a character that is no digit. An 8 or 9 in an octal part
    // fails the same test, as in "08".
    const int digit = is_digit(c) ? c - '0' : is_hex(c) ? lower(c) - 'a' + 10 : 99;
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > 0xffffffffull) return value;  // too large either way; stop before overflowing
  }
  return value;
}

// A host whose last label is a number is an IPv4 address and must be a valid one.
std::optional<std::string> check_ipv4(std::string_view host) {
  // The result is the error text, and no value means the host passed; the other check functions
  // answer the same way.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed, so "127.0.0.1." has four parts. An empty part elsewhere stays in
  // the list and makes a numeric address invalid below.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string_view last = parts.back();
  const bool all_digits = !last.empty() && std::all_of(last.begin(), last.end(), is_digit);
  const bool hex = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
                   std::all_of(last.begin() + 2, last.end(), is_hex);
  if (!all_digits && !hex) return std::nullopt;  // a domain name

  const std::string invalid = "invalid IPv4 address";
  if (parts.size() > 4) return invalid;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return invalid;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid;
  }
  // The last part fills all the bytes the others leave. In "127.1" there are two parts, so the
  // last must stay below 2^24, that is 16777216; a lone number may go up to 2^32 - 1. The constant
  // is 64 bits wide because that case shifts by 32.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return invalid;
  return std::nullopt;
}

// A domain's ASCII form as browsers compute it (UTS #46, non-transitional, with the bidi and joiner
// rules, lengths and hyphens unchecked); none when the name has no valid form.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Opened on first use and kept until exit. If ICU cannot open it, the pointer stays null and
  // every host that is not a bracketed IPv6 address is refused.
  static UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  if (idna == nullptr) return std::nullopt;
  constexpr std::uint32_t kUnchecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 16, '\0');
  // The first pass uses a guessed size; if that is too small, ICU reports the length it needs and
  // the second pass has exactly that. A buffer filled to the last byte only brings a warning about
  // the missing terminator, not a failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // ICU reports faults in the name through info.errors while the status still reads as success,
    // so both have to be examined.
    if (U_FAILURE(status) || (info.errors & ~kUnchecked) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// A bracketed host can only be IPv6. Any other is percent-decoded, converted to ASCII, searched
// for forbidden characters and last tested as IPv4. The order matters: the conversion turns
// full-width digits into plain ones, so an address written with them is still recognised as a
// number.
std::optional<std::string> check_host(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return "invalid IPv6 address";
    in6_addr address{};
    // Copied because inet_pton needs a terminated string, which a view does not promise.
    const std::string inner(host.substr(1, host.size() - 2));
    return inet_pton(AF_INET6, inner.c_str(), &address) == 1 ? std::nullopt
                                                             : std::optional<std::string>("invalid IPv6 address");
  }
  const std::string decoded = percent_decoded(host);
  if (decoded.empty()) return "empty host";
  const auto domain = domain_to_ascii(decoded);
  if (!domain) return "invalid international domain name";
  for (unsigned char c : *domain) {
    if (forbidden_in_domain(c)) return "invalid domain character";
  }
  return check_ipv4(*domain);
}

// The authority of a web address: optional credentials, the host, an optional port.
std::optional<std::string> check_authority(std::string_view rest) {
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  const auto bracket = authority.find(']');
  // An IPv6 address has colons of its own, so the search starts at the closing bracket: in
  // "[::1]:80" that is index 4, and the port's colon is found at 5.
  const auto colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return "empty host";
  if (auto error = check_host(host)) return error;
  // A colon with nothing after it is accepted and means no port was given.
  if (!port.empty()) {
    if (!std::all_of(port.begin(), port.end(), is_digit)) return "invalid port number";
    std::uint64_t value = 0;
    for (char c : port) {
      value = value * 10 + (c - '0');
      // Tested after every digit, so a long run of digits cannot overflow: 65535 passes and 65536
      // fails.
      if (value > 65535) return "invalid port number";
    }
  }
  return std::nullopt;
}

Status not_found(const std::string& id) { return failure("webview '" + id + "' not found"); }

// Moves the page's rectangle down by the caller's title bar: y = 100 under a bar of 30 becomes
// 130. The metrics are read on each call, so the offset follows the window's current frame.
framework::ChildViewRect placed(framework::Window& caller, Bounds bounds) {
  bounds.y += title_bar_height(caller.frame_metrics());
  return bounds;
}

// A page's request for a new window opens in the same child, when it names a web address.
void open_new_window_in_place(framework::AppHandle& app, const std::string& id, std::string_view url) {
  const auto address = parse_web_url(url);
  if (!address) return;
  // Looked up when the request arrives, not when the handler was made; if the child is gone by
  // then, the request is dropped.
  if (framework::ChildView* child = app.child_view(id)) child->navigate(address.value());
}

}  // namespace

Result<std::string> parse_web_url(std::string_view text) {
  const std::string url = cleaned(text);
  const std::string scheme = scheme_of(url);
  if (scheme.empty()) return failure("relative URL without a base");
  if (scheme != "http" && scheme != "https") return failure("unsupported URL scheme: " + scheme);
  // Lower-casing keeps the scheme's length, so this offset lands just past the colon.
  // check_authority skips any number of slashes, even none, so "http:example.com" passes too.
  if (auto error = check_authority(std::string_view(url).substr(scheme.size() + 1))) return failure(*error);
  return url;
}

double title_bar_height(const framework::WindowFrameMetrics& metrics) {
  // A missing, zero or negative scale counts as 1, which also rules out a division by zero.
  const double scale = metrics.scale.value_or(1.0) > 0 ? metrics.scale.value_or(1.0) : 1.0;
  // With the page at 160, the frame at 100 and a scale of 2, the bar is 30 logical pixels high. A
  // negative distance falls through to the heights.
  if (metrics.inner_y && metrics.outer_y) {
    const double t = (*metrics.inner_y - *metrics.outer_y) / scale;
    if (t >= 0) return t;
  }
  // Heights of 830 outside and 770 inside at scale 2 also give 30.
  const double t = (metrics.outer_height.value_or(0) - metrics.inner_height.value_or(0)) / scale;
  return t > 0 ? t : 0;
}

bool allow_web_navigation(std::string_view url) {
  // Cleaned as in parse_web_url, but only the scheme is compared and the host is not checked. Text
  // without a scheme gives an empty string, which matches nothing and is refused.
  const std::string scheme = scheme_of(cleaned(url));
  for (std::string_view allowed : {"http", "https", "about", "data", "blob"}) {
    if (scheme == allowed) return true;
  }
  return false;
}

namespace {

// Works in one pass over the input, so the ampersands it writes are never escaped a second time.
std::string html_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

// The address goes through html_text because it lands inside markup, where a "<" in it would start
// a tag.
std::string failed_page_html(std::string_view url) {
  return R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>Page not loaded</title><style>
:root { color-scheme: light dark; }
html, body { margin: 0; height: 100%; background: #f4f4f5; color: #27272a; }
body { display: flex; align-items: center; justify-content: center; font: 15px/1.5 system-ui, sans-serif; }
main { max-width: 28em; padding: 24px; text-align: center; }
h1 { margin: 0 0 8px; font-size: 18px; font-weight: 600; }
p { margin: 0 0 16px; color: #52525b; }
.address { font-size: 13px; color: #71717a; overflow-wrap: anywhere; }
@media (prefers-color-scheme: dark) {
  html, body { background: #18181b; color: #e4e4e7; }
  p { color: #a1a1aa; }
  .address { color: #a1a1aa; }
}
</style></head><body><main><h1>This page couldn’t be loaded</h1>
<p>Check your internet connection, or try again later: the site may be down or its address wrong.</p>
<div class="address">)HTML" +
         html_text(url) + "</div></main></body></html>";
}

Status webview_create(framework::AppHandle& app, framework::Window& caller, const std::string& id,
                      const std::string& url, const Bounds& bounds) {
  // Checked before any view is touched, so a bad address leaves an existing child as it was.
  const auto address = parse_web_url(url);
  if (!address) return failure(address.error());
  if (framework::ChildView* existing = app.child_view(id)) {
    // Reuse keeps the first creation's window, handlers and corner radius.
    existing->navigate(address.value());
    existing->set_rect(placed(caller, bounds));
    return services::success();
  }
  framework::ChildViewHandlers handlers;
  // The handler holds app by reference, so app must outlive the child. The event name is built
  // once and owned by the handler, as id is only borrowed for this call.
  handlers.page_started = [&app, event = "webview-page-started:" + id] { app.emit(event, nullptr); };
  handlers.allow_navigation = allow_web_navigation;
  handlers.new_window_requested = [&app, id](std::string_view requested) {
    open_new_window_in_place(app, id, requested);
  };
  handlers.failed_page = failed_page_html;
  auto added = app.add_child_view(caller, id, address.value(), placed(caller, bounds), std::move(handlers));
  // The text alternative means failure and must be ruled out first, because the std::get below
  // would throw on it.
  if (auto* error = std::get_if<std::string>(&added)) return failure(*error);
  std::get<framework::ChildView*>(added)->set_corner_radius(kCreatedCornerRadius);
  return services::success();
}

Status webview_navigate(framework::AppHandle& app, const std::string& id, const std::string& url) {
  // The address is checked before the id, so a bad address is the error reported even when the
  // view does not exist.
  const auto address = parse_web_url(url);
  if (!address) return failure(address.error());
  framework::ChildView* child = app.child_view(id);
  if (child == nullptr) return not_found(id);
  child->navigate(address.value());
  return services::success();
}

Status webview_set_bounds(framework::AppHandle& app, framework::Window& caller, const std::string& id,
                          const Bounds& bounds) {
  framework::ChildView* child = app.child_view(id);
  if (child == nullptr) return not_found(id);
  child->set_rect(placed(caller, bounds));
  return services::success();
}

Status webview_set_visible(framework::AppHandle& app, const std::string& id, bool visible) {
  framework::ChildView* child = app.child_view(id);
  if (child == nullptr) return not_found(id);
  child->set_visible(visible);
  return services::success();
}

// Replaces the radius set at creation; a later webview_create with the same id leaves this value
// in place.
Status webview_set_corner_radius(framework::AppHandle& app, const std::string& id, double radius) {
  framework::ChildView* child = app.child_view(id);
  if (child == nullptr) return not_found(id);
  child->set_corner_radius(radius);
  return services::success();
}

// No lookup comes first, so unlike the commands above this one reports success even for an id that
// has no view.
Status webview_close(framework::AppHandle& app, const std::string& id) {
  app.close_child_view(id);
  return services::success();
}

}  // namespace halvi::features
