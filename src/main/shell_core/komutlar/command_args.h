#pragma once
// Argument extraction of the bridge's commands: each argument is looked up by its key in the
// call's JSON object; the first missing or mistyped one rejects the call with the bridge's text.
// Keys a command does not take are ignored; an optional argument that is missing or null takes
// its default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/json.h"
#include "ortak/result.h"

namespace bz::app {

class CommandArgs final {
 public:
  // `args` and `command` must outlive this object.
  CommandArgs(const Json& args, std::string_view command) : args_(args), command_(command) {}

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> whole_number(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<Json> object(std::string_view key) const;

  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;

 private:
  // The value of a required key, or the "missing required key" rejection.
  Result<const Json*> required(std::string_view key) const;
  // The value of an optional key; null when missing or JSON null.
  const Json* optional(std::string_view key) const;
  Error mismatch(std::string_view key, const Json& value, std::string_view expected) const;

  const Json& args_;
  std::string_view command_;
};

// The JSON reader's description of a value, as used in the type-mismatch texts
// ("string \"true\"", "integer `-1`", "map", …).
std::string describe_json_value(const Json& value);

}  // namespace bz::app
