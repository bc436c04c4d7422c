/*
 * Reads the rollout percentage from a manifest and keeps the random number that places this
 * installation in a bucket. obtain_client_id reuses the saved number if parse_client_id accepts
 * it, and otherwise draws and saves a new one, so the bucket stays the same between runs as long
 * as the file can be kept.
 */
#include "updates/staged_rollout.h"

#include <sodium.h>

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace halvi::services {
namespace fs = std::filesystem;

std::optional<int> rollout_percentage(std::string_view manifest_body) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line tests.
  const auto json = nlohmann::json::parse(manifest_body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto rollout = json.find("rollout");
  // Integers only: 50.0 and "50" are not whole numbers as the manifest's reader sees them.
  if (rollout == json.end() || !rollout->is_number_integer()) return std::nullopt;
  // The parser stores 25 as unsigned and -5 as signed. Each is range-checked in its own 64-bit
  // type before being narrowed to int.
  if (rollout->is_number_unsigned()) {
    const auto value = rollout->get<std::uint64_t>();
    if (value <= 99) return static_cast<int>(value);
    return std::nullopt;
  }
  const auto value = rollout->get<std::int64_t>();
  if (value >= 0 && value <= 99) return static_cast<int>(value);
  return std::nullopt;
}

std::optional<std::uint64_t> parse_client_id(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;  // from_chars would take a '-'
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Overflow sets ec, as for 18446744073709551616; trailing text such as "12ab" leaves end short
  // of the text's end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::uint64_t obtain_client_id(const fs::path& data_folder) {
  const auto path = data_folder / ".client-id";
  if (std::ifstream in{path, std::ios::binary}) {
    std::ostringstream text;
    text << in.rdbuf();
    if (const auto number = parse_client_id(text.str())) return *number;
  }
  std::uint64_t number = 0;
  if (sodium_init() >= 0) {
    randombytes_buf(&number, sizeof number);
  } else {
    std::random_device device;
    // Each call yields 32 bits, so two fill the 64-bit number.
    number = (std::uint64_t{device()} << 32) | device();
  }
  std::error_code ignored;
  fs::create_directories(data_folder, ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << number;
  return number;
}

std::string rollout_skip_message(int bucket, int percentage) {
  return "Staged rollout: client bucket " + std::to_string(bucket) + " not in " + std::to_string(percentage) +
         "% rollout, skipping update";
}

}  // namespace halvi::services
