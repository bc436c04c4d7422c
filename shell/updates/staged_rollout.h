// The staged roll-out: a manifest's `rollout` percentage admits only the installations whose client
// bucket (their kept client number modulo 100) lies below it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvi::services {

// The gating percentage of a manifest body: its top-level `rollout` when that is a whole number from
// 0 to 99. Anything else (unreadable body, absent, 100 or more, negative, fractional, text) gates nothing.
std::optional<int> rollout_percentage(std::string_view manifest_body);

// The number in a `.client-id` text: decimal digits of an unsigned 64-bit number, white space around.
std::optional<std::uint64_t> parse_client_id(std::string_view text);

// This installation's client number from `.client-id` in `data_folder`; when that is missing or
// unreadable, a fresh random one, written there (a failed write leaves it for this call only).
std::uint64_t obtain_client_id(const std::filesystem::path& data_folder);

inline int client_bucket(std::uint64_t client_id) { return static_cast<int>(client_id % 100); }
inline bool rollout_admits(int bucket, int percentage) { return bucket < percentage; }

std::string rollout_skip_message(int bucket, int percentage);

}  // namespace halvi::services
