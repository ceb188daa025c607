#pragma once
// One stroke of the technician's drawing and the reading of the "ciz" message that carries it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ortak/json.h"

namespace bz::cizim {

// Numbers in one message's "p" at most (200 points).
inline constexpr std::size_t MAX_STROKE_NUMBERS = 400;

// Colour indexes: red, amber, green, blue.
inline constexpr std::uint8_t COLOUR_RED = 0;
inline constexpr std::uint8_t COLOUR_BLUE = 3;

struct StrokePoint {
  float x = 0;  // 0..1 across the captured area
  float y = 0;  // 0..1 down the captured area

  bool operator==(const StrokePoint&) const = default;
};

struct Stroke {
  std::uint32_t id = 0;  // messages with one id extend one stroke
  std::uint8_t colour = COLOUR_RED;
  std::vector<StrokePoint> points;

  bool operator==(const Stroke&) const = default;
};

// The stroke of a parsed "ciz" message, or nothing when the message breaks a rule: "id" a
// non-negative integer below 2^32 written without fraction or exponent; "r" 0..2 chooses that
// colour, another non-negative integer blue, anything else (absent, negative, fractional, not a
// number) red; "p" an even count of 2 to 400 numbers, each from 0 to 1.
std::optional<Stroke> parse_stroke(const Json& message);

}  // namespace bz::cizim
