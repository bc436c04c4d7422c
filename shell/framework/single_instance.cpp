/*
 * Writes and reads the single line of JSON, {"urls": [...]}, that carries one launch's URLs to
 * another instance.
 */
#include "framework/single_instance.h"

#include <nlohmann/json.hpp>

namespace halvi::framework {

std::string handover_message(const std::vector<std::string>& urls) {
  // Indent -1 keeps the JSON on one line and newlines inside strings are escaped, so the final
  // newline can only mean the end. Invalid UTF-8 is replaced, where the default handler would
  // throw.
  return nlohmann::json{{"urls", urls}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool parse_handover_message(std::string_view text, std::vector<std::string>& urls) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return false;
  const auto list = message.find("urls");
  if (list == message.end() || !list->is_array()) return false;
  // Collected aside so that `urls` stays untouched when a later entry is not a string.
  std::vector<std::string> parsed;
  for (const auto& url : *list) {
    if (!url.is_string()) return false;
    parsed.push_back(url.get<std::string>());
  }
  urls = std::move(parsed);
  return true;
}

}  // namespace halvi::framework
