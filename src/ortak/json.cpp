#include "ortak/json.h"

namespace bz {

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Whether no array or object in the text opens more than `limit` levels deep. Brackets inside
// strings do not count. Exact for valid JSON; invalid text is left to the parser to refuse.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // Looked at before parsing: the reader itself would build the whole deep value first.
  if (!nesting_within(text, MAX_JSON_DEPTH)) {
    return fail("JSON değeri " + std::to_string(MAX_JSON_DEPTH) +
                " düzeyden derin iç içe; okunmadı.");
  }
  try {
    return Json::parse(text);  // strict: only white space may follow the value
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

std::string json_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace bz
