#pragma once
// Writes a JSON object whose keys must come out in a fixed order other than the byte order of
// nlohmann::json (records whose field order is part of their format). Compact, no white space.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/json.h"

namespace bz {

class JsonObjectWriter {
 public:
  JsonObjectWriter() { out_ += '{'; }

  JsonObjectWriter& text(std::string_view key, std::string_view value);
  JsonObjectWriter& texts(std::string_view key, const std::vector<std::string>& values);
  JsonObjectWriter& boolean(std::string_view key, bool value);
  JsonObjectWriter& integer(std::string_view key, std::int64_t value);
  JsonObjectWriter& unsigned_integer(std::string_view key, std::uint64_t value);
  // Shortest decimal form that reads back as the same 32-bit float; NaN and infinities as null.
  JsonObjectWriter& float32(std::string_view key, float value);
  // A value that is already JSON text.
  JsonObjectWriter& raw(std::string_view key, std::string_view json_text);

  std::string finish();  // the writer is spent afterwards

 private:
  void key(std::string_view key);
  std::string out_;
  bool first_ = true;
};

// A JSON string literal of the text, with invalid UTF-8 replaced.
std::string json_string(std::string_view text);
std::string float32_json(float value);

}  // namespace bz
