#include "main/shell_core/komutlar/command_args.h"

namespace bz::app {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_json(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_json(value) + "`";
    case Json::value_t::string:
      return "string " + dump_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<const Json*> CommandArgs::required(std::string_view key) const {
  if (args_.is_object()) {
    const auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
              "`: command " + std::string(command_) + " missing required key " + std::string(key));
}

const Json* CommandArgs::optional(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

Error CommandArgs::mismatch(std::string_view key, const Json& value,
                            std::string_view expected) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
              "`: invalid type: " + describe_json_value(value) + ", expected " +
              std::string(expected));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_string()) return mismatch(key, **value, "a string");
  return (*value)->get<std::string>();
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_boolean()) return mismatch(key, **value, "a boolean");
  return (*value)->get<bool>();
}

Result<std::uint64_t> CommandArgs::whole_number(std::string_view key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  const Json& v = **value;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return mismatch(key, v, "u64");
}

Result<std::vector<std::string>> CommandArgs::texts(std::string_view key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  const Json& v = **value;
  if (!v.is_array()) return mismatch(key, v, "a sequence");
  std::vector<std::string> out;
  for (const Json& element : v) {
    if (!element.is_string()) return mismatch(key, element, "a string");
    out.push_back(element.get<std::string>());
  }
  return out;
}

Result<Json> CommandArgs::object(std::string_view key) const {
  auto value = required(key);
  if (!value) return Error{value.error()};
  if (!(*value)->is_object()) return mismatch(key, **value, "a map");
  return **value;
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const Json* value = optional(key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return mismatch(key, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
  const Json* value = optional(key);
  if (!value) return std::optional<bool>();
  if (!value->is_boolean()) return mismatch(key, *value, "a boolean");
  return std::optional<bool>(value->get<bool>());
}

}  // namespace bz::app
