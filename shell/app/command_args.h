// Decoding a command's named arguments from the page's JSON object. A missing argument or one of the
// wrong JSON type fails the call before its body runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/child_webviews.h"
#include "features/workspace.h"
#include "framework/application.h"
#include "services/result.h"

namespace halvi::app {

using framework::Json;
using services::Result;

// The JSON reader's error text for one value: "missing field `paths`",
// "invalid type: string \"a\", expected a sequence".
template <class T>
std::optional<std::string> decode_value(const Json& value, T& out);

template <>
std::optional<std::string> decode_value(const Json& value, std::string& out);
template <>
std::optional<std::string> decode_value(const Json& value, bool& out);
template <>
std::optional<std::string> decode_value(const Json& value, double& out);
template <>
std::optional<std::string> decode_value(const Json& value, std::vector<std::string>& out);
// An object with the four keys (others ignored), or an array of four numbers in the order x, y,
// width, height.
template <>
std::optional<std::string> decode_value(const Json& value, features::Bounds& out);
template <>
std::optional<std::string> decode_value(const Json& value, std::vector<features::NativeMenuItem>& out);

// "invalid args `{}` for command `{}`: {}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The arguments of one call; keys the command does not ask for are ignored.
class CommandArgs {
 public:
  CommandArgs(const Json& args, std::string_view command) : args_(args), command_(command) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    const auto it = args_.is_object() ? args_.find(std::string(key)) : args_.end();
    if (it == args_.end())
      return services::failure(invalid_args(key, command_, "missing field `" + std::string(key) + "`"));
    T value{};
    if (auto error = decode_value(*it, value)) return services::failure(invalid_args(key, command_, *error));
    return value;
  }

 private:
  const Json& args_;
  std::string command_;
};

}  // namespace halvi::app
