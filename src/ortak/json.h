#pragma once
// The wire rules for JSON: objects built key by key come out with their keys in ascending byte
// order (nlohmann::json keeps members in a std::map), compact, and invalid UTF-8 in a text is
// replaced instead of thrown.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "ortak/result.h"

namespace bz {

using Json = nlohmann::json;

// Compact text of the value; never throws (invalid UTF-8 becomes U+FFFD).
std::string dump_json(const Json& value);

// Arrays and objects nested deeper than this are refused. Every JSON the program reads comes
// from outside (server replies, peer messages, pages, files), and none of ours nests past a
// handful of levels; the cap keeps a hostile value from costing time and stack in every later
// walk over it (writing it out is recursive).
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// Parses text that must hold exactly one JSON value, optionally surrounded by white space, nested
// at most MAX_JSON_DEPTH deep. The error is the reader's own description of the fault.
Result<Json> parse_json(std::string_view text);

// Helpers for reading replies: the member as text, or the empty text when absent or not a string.
std::string json_text(const Json& object, std::string_view key);

}  // namespace bz
