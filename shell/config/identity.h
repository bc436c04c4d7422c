// Who the application is. The version is also what start-up compares with `.app-version`.
#pragma once

#include <string_view>

namespace halvi::config {

inline constexpr std::string_view kProductName = "Halvi";
// Defined once in identity.cpp, so the executable holds one copy of the text and every reader
// (start-up, the version command, the updater) answers the same.
extern const std::string_view kVersion;
// Also names the web view's cache folder that start-up clears after an upgrade.
inline constexpr std::string_view kIdentifier = "app.halvi.desktop";
// The app's own URL scheme (sign-in callback links); never the scheme the web UI is served under.
inline constexpr std::string_view kDeepLinkScheme = "halvi";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kQuickCaptureWindowLabel = "quick-capture";

}  // namespace halvi::config
