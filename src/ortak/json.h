#pragma once
// The wire rules for JSON: objects built key by key come out with their keys in ascending byte
// order (nlohmann::json keeps members in a std::map), compact, and invalid UTF-8 in a text is
// replaced instead of thrown.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz {

using Json = nlohmann::json;

// Compact text of the value; never throws (invalid UTF-8 becomes U+FFFD).
std::string dump_json(const Json& value);

// Parses text that must hold exactly one JSON value, optionally surrounded by white space.
// The error is the reader's own description of the fault.
Result<Json> parse_json(std::string_view text);

// Helpers for reading replies: the member as text, or the empty text when absent or not a string.
std::string json_text(const Json& object, std::string_view key);

}  // namespace bz
