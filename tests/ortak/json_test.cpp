#include "ortak/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "ortak/json_writer.h"

namespace bz {
namespace {

TEST(Json, ObjectsAreCompactWithKeysInByteOrder) {
  Json j;
  j["jeton"] = "x";
  j["ad"] = "Ayşe";
  j["Z"] = 1;
  j["anahtar"] = Json::array({1, 2});
  EXPECT_EQ(dump_json(j), R"({"Z":1,"ad":"Ayşe","anahtar":[1,2],"jeton":"x"})");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  Json j = std::string("a\xFF");
  EXPECT_EQ(dump_json(j), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, ParseTakesExactlyOneValue) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{\"a\":1}", true}, {"  [1] \n", true}, {"null", true},     {"", false},
      {"{} {}", false},    {"{}x", false},     {"{\"a\":", false}, {"<html></html>", false},
  };
  for (const auto& c : cases) {
    const auto r = parse_json(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

std::string nested(std::size_t depth, std::string_view inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? R"({"a":)" : "[";
  text += inner;
  for (std::size_t i = depth; i > 0; --i) text += (i - 1) % 2 == 0 ? "}" : "]";
  return text;
}

TEST(Json, NestingDeeperThanTheCapIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"at the cap", nested(MAX_JSON_DEPTH), true},
      {"one level over", nested(MAX_JSON_DEPTH + 1), false},
      {"100,000 levels", nested(100'000), false},
      {"100,000 opening brackets alone", std::string(100'000, '['), false},
      // Brackets inside texts are characters, escaped quotes included.
      {"brackets in a text", nested(MAX_JSON_DEPTH, R"("[[[{{{\"[[[")"), true},
      {"deep siblings stay at their own depth",
       "[" + nested(MAX_JSON_DEPTH - 1) + "," + nested(MAX_JSON_DEPTH - 1) + "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_json(c.text);
    EXPECT_EQ(r.ok(), c.ok);
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(JsonWriter, KeepsGivenOrderAndWritesFloatsShortest) {
  const std::string out = JsonObjectWriter()
                              .text("z", "a\"b")
                              .integer("n", -5)
                              .float32("f", 0.1f)
                              .float32("g", std::numeric_limits<float>::quiet_NaN())
                              .float32("h", std::numeric_limits<float>::infinity())
                              .float32("i", 12.5f)
                              .texts("l", {"x", "y"})
                              .boolean("b", true)
                              .unsigned_integer("u", 4294967295u)
                              .finish();
  EXPECT_EQ(
      out,
      R"({"z":"a\"b","n":-5,"f":0.1,"g":null,"h":null,"i":12.5,"l":["x","y"],"b":true,"u":4294967295})");
  EXPECT_EQ(JsonObjectWriter().finish(), "{}");
  // Shortest form still reads back as the same float.
  const float v = 1.0f / 3.0f;
  EXPECT_EQ(std::stof(float32_json(v)), v);
}

}  // namespace
}  // namespace bz
