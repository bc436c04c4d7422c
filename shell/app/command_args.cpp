/*
 * Turns JSON values into the C++ types that commands take, reporting a mismatch as text instead of
 * throwing. Each decoder checks the JSON type before it reads the value, and returns nullopt once
 * the output is filled. The list and struct decoders share the wording helper with the simple
 * ones, and the menu item decoder calls the string and boolean decoders for its fields. After an
 * error the output may be partly written, so a caller may use it only after nullopt.
 */
#include "app/command_args.h"

namespace halvi::app {
namespace {

// How a JSON value is named in an error, after the reader's usual wording.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    // The library stores 7 as unsigned and -7 as signed, but both are one kind of number to the
    // reader of an error.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // By default dump throws on a string that is not valid UTF-8; replace substitutes U+FFFD, so
      // describing a bad value does not raise a second error.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace

template <>
std::optional<std::string> decode_value(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

template <>
std::optional<std::string> decode_value(const Json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

// Whole numbers pass too, since is_number covers integers and floating point: 12 decodes to 12.0.
template <>
std::optional<std::string> decode_value(const Json& value, double& out) {
  if (!value.is_number()) return invalid_type(value, "a number");
  out = value.get<double>();
  return std::nullopt;
}

template <>
std::optional<std::string> decode_value(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  // Emptied only after the type check, so a value that is no array leaves the output as it was.
  out.clear();
  for (const auto& element : value) {
    if (!element.is_string()) return invalid_type(element, "a string");
    out.push_back(element.get<std::string>());
  }
  return std::nullopt;
}

template <>
std::optional<std::string> decode_value(const Json& value, features::Bounds& out) {
  // The two arrays run in parallel: entry i of kNames names the field behind entry i of fields.
  // The array form relies on the same order, so both must change together.
  double* fields[] = {&out.x, &out.y, &out.width, &out.height};
  constexpr const char* kNames[] = {"x", "y", "width", "height"};
  if (value.is_array()) {
    // The length must match exactly: [0, 40, 800] is refused with "invalid length 3".
    if (value.size() != 4) {
      return "invalid length " + std::to_string(value.size()) + ", expected struct Bounds with 4 elements";
    }
    for (std::size_t i = 0; i < 4; ++i) {
      if (!value[i].is_number()) return invalid_type(value[i], "f64");
      *fields[i] = value[i].get<double>();
    }
    return std::nullopt;
  }
  if (!value.is_object()) return invalid_type(value, "struct Bounds");
  for (std::size_t i = 0; i < 4; ++i) {
    const auto field = value.find(kNames[i]);
    if (field == value.end()) return "missing field `" + std::string(kNames[i]) + "`";
    if (!field->is_number()) return invalid_type(*field, "f64");
    *fields[i] = field->get<double>();
  }
  return std::nullopt;
}

template <>
std::optional<std::string> decode_value(const Json& value, std::vector<features::NativeMenuItem>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  out.clear();
  for (const auto& element : value) {
    if (!element.is_object()) return invalid_type(element, "struct NativeMenuItem");
    features::NativeMenuItem item;
    // Both keys are required. The targets point into item, and their type selects the string
    // decoder for the recursive call.
    for (const auto& [key, target] : {std::pair{"id", &item.id}, std::pair{"label", &item.label}}) {
      const auto field = element.find(key);
      if (field == element.end()) return "missing field `" + std::string(key) + "`";
      if (auto error = decode_value(*field, *target)) return error;
    }
    for (const auto& [key, target] :
         {std::pair{"destructive", &item.destructive}, std::pair{"separator_before", &item.separator_before}}) {
      const auto field = element.find(key);
      // An absent key leaves the field as a new item has it, but a key that is present must hold a
      // boolean, so an explicit null is an error.
      if (field == element.end()) continue;
      if (auto error = decode_value(*field, *target)) return error;
    }
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace halvi::app
