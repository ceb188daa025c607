#include "ortak/json_writer.h"

#include <charconv>
#include <cmath>

namespace bz {

std::string json_string(std::string_view text) { return dump_json(Json(std::string(text))); }

std::string float32_json(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 32 bytes always hold the shortest form of a float
  return std::string(buf, end);
}

void JsonObjectWriter::key(std::string_view k) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += json_string(k);
  out_ += ':';
}

JsonObjectWriter& JsonObjectWriter::text(std::string_view k, std::string_view value) {
  key(k);
  out_ += json_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::texts(std::string_view k,
                                          const std::vector<std::string>& values) {
  key(k);
  out_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out_ += ',';
    out_ += json_string(values[i]);
  }
  out_ += ']';
  return *this;
}

JsonObjectWriter& JsonObjectWriter::boolean(std::string_view k, bool value) {
  key(k);
  out_ += value ? "true" : "false";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::integer(std::string_view k, std::int64_t value) {
  key(k);
  out_ += std::to_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::unsigned_integer(std::string_view k, std::uint64_t value) {
  key(k);
  out_ += std::to_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::float32(std::string_view k, float value) {
  key(k);
  out_ += float32_json(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::raw(std::string_view k, std::string_view json_text) {
  key(k);
  out_ += json_text;
  return *this;
}

std::string JsonObjectWriter::finish() {
  out_ += '}';
  return std::move(out_);
}

}  // namespace bz
