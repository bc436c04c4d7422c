// Reading a plugin command's arguments: a value of the wanted kind, or the framework's text for
// arguments that do not decode.
#pragma once

#include <optional>
#include <string>

#include "framework/application.h"

namespace halvi::framework {

inline std::string invalid_arg(const Invoke& call, const std::string& name, const std::string& expected) {
  return "invalid args `" + name + "` for command `" + call.command + "`: expected " + expected;
}

inline std::optional<std::string> string_arg(const Invoke& call, const char* name) {
  const auto it = call.args.find(name);
  if (it == call.args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Answers the call with the text and false when the argument is missing or not a string.
inline bool require_string(Invoke& call, const char* name, std::string& out) {
  if (auto value = string_arg(call, name)) {
    out = std::move(*value);
    return true;
  }
  call.reply.reject(invalid_arg(call, name, "a string"));
  return false;
}

}  // namespace halvi::framework
