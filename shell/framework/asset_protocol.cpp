/*
 * Turns a request path into a response by trying a short list of asset keys in order, with the
 * entry page last. The key that is found, not the path that was asked for, decides the content
 * type and whether the body counts as a page. In a page, nonces are first written into the body;
 * the sources this returns then join the page's script hashes in the policy header, so body and
 * header must come from the same pass.
 */
#include "framework/asset_protocol.h"

#include <sys/random.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>

#include "framework/text.h"

namespace halvi::framework {
namespace {

// None for a malformed escape: such a path names no file, so it ends at the entry page.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist: in "a%4" the escape starts at index 1, and 1 + 2 reaches the size 3.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit_value(text[i + 1]);
    const int low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash. The result is not scanned again, so "%2541" becomes
    // "%41" and not "A".
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view extension_of(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension,
  // "/v1.2/app.js" has "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

std::string content_type_for(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Type, 17> kTypes = {{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"map", "application/json"},
  }};
  // Lower-cased in a copy because the table holds lower-case names, so "LOGO.PNG" is still
  // image/png.
  std::string extension(extension_of(key));
  for (auto& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& type : kTypes) {
    if (type.extension == extension) return std::string(type.mime);
  }
  return "application/octet-stream";
}

// 128 bits from the kernel (getentropy exists on Linux and macOS alike), Base64 so it fits a
// policy's nonce-source as it stands.
std::string fresh_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  if (getentropy(bytes.data(), bytes.size()) != 0) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes become four characters. Sixteen bytes make five full groups and one left-over
  // byte, so a nonce has 24 characters and ends in "==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// Replaces every placeholder with its own fresh nonce and returns the policy sources for them.
std::vector<std::string> replace_placeholders(std::string& body, std::string_view placeholder) {
  std::vector<std::string> sources;
  std::size_t at = 0;
  while ((at = body.find(placeholder, at)) != std::string::npos) {
    const std::string nonce = fresh_nonce();
    body.replace(at, placeholder.size(), nonce);
    // Resumes behind the inserted nonce, so the search does not look at its own output.
    at += nonce.size();
    sources.push_back("'nonce-" + nonce + "'");
  }
  return sources;
}

// Appends sources to the named directive; a policy without it is left as it is, since a new
// directive would take over from default-src and narrow what the author wrote.
std::string with_sources(std::string_view policy, std::string_view directive, const std::vector<std::string>& sources) {
  if (sources.empty()) return std::string(policy);
  std::string result;
  std::size_t start = 0;
  bool added = false;
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    result.append(part);
    std::string_view trimmed = part;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    // The name must end at a space or at the end of the part, so "script-src-elem" is not taken
    // for "script-src".
    const bool named = trimmed.substr(0, directive.size()) == directive &&
                       (trimmed.size() == directive.size() || trimmed[directive.size()] == ' ');
    // Only the first match is extended, since browsers ignore a repeated directive. Spaces before
    // the semicolon go first: "script-src 'self' ; img-src *" becomes "script-src 'self'
    // 'nonce-...'; img-src *".
    if (named && !added) {
      while (!result.empty() && result.back() == ' ') result.pop_back();
      for (const auto& source : sources) {
        result += ' ';
        result += source;
      }
      added = true;
    }
    if (end == policy.size()) break;
    result += ';';
    start = end + 1;
  }
  return result;
}

}  // namespace

AssetResponse serve_asset(const AssetSource& assets, std::string_view content_security_policy,
                          std::string_view request_path) {
  // The web view hands over the path alone; anything after '?' or '#' is no part of a file name.
  if (const auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos) {
    request_path = request_path.substr(0, cut);
  }
  // Decoded after the cut, so an encoded "%3F" stays part of the name.
  std::optional<std::string> path = percent_decode(request_path);
  if (path && ends_with(*path, "/")) path->pop_back();
  // "/" has lost its slash and is empty here, like an empty path; both mean the entry page.
  if (path && path->empty()) *path = "index.html";
  if (path && path->front() != '/') path->insert(path->begin(), '/');

  std::vector<std::string> candidates;
  // "/docs/" has become "/docs" and is tried as "/docs", "/docs.html" and "/docs/index.html"; the
  // first hit wins.
  if (path) candidates = {*path, *path + ".html", *path + "/index.html"};
  // An unknown path thus gets the entry page with status 200; the 404 below is reached only when
  // that page is missing too.
  candidates.emplace_back("/index.html");

  AssetResponse response;
  for (const auto& key : candidates) {
    std::optional<std::string> body = assets.body(key);
    if (!body) continue;
    response.content_type = content_type_for(key);
    response.body = std::move(*body);
    if (ends_with(key, ".html")) {
      std::vector<std::string> script_sources;
      for (auto hash : assets.script_hashes(key)) {
        // An empty entry would add just a stray space to the directive.
        if (!hash.empty()) script_sources.emplace_back(hash);
      }
      for (auto& nonce : replace_placeholders(response.body, kScriptNoncePlaceholder)) {
        script_sources.push_back(std::move(nonce));
      }
      const auto style_sources = replace_placeholders(response.body, kStyleNoncePlaceholder);
      std::string policy = with_sources(content_security_policy, "script-src", script_sources);
      // Works on the first call's result, so both sets of sources end up in one policy.
      policy = with_sources(policy, "style-src", style_sources);
      response.headers.emplace_back("Content-Security-Policy", std::move(policy));
    }
    return response;
  }

  response.status = 404;
  response.content_type = "text/plain";
  response.body = "Not found";
  return response;
}

}  // namespace halvi::framework
