#include "ev/cizim/stroke.h"

#include <cstdint>

namespace bz::cizim {
namespace {

std::optional<double> unit_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (!(v >= 0.0 && v <= 1.0)) return std::nullopt;  // NaN fails too
  return v;
}

std::uint8_t colour_of(const Json& message) {
  const auto it = message.find("r");
  // Only a plain non-negative integer chooses a colour; nlohmann keeps those unsigned.
  if (it == message.end() || !it->is_number_unsigned()) return COLOUR_RED;
  const std::uint64_t r = it->get<std::uint64_t>();
  return r <= 2 ? static_cast<std::uint8_t>(r) : COLOUR_BLUE;
}

}  // namespace

std::optional<Stroke> parse_stroke(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  const std::uint64_t id_value = id->get<std::uint64_t>();
  if (id_value > UINT32_MAX) return std::nullopt;

  const auto p = message.find("p");
  if (p == message.end() || !p->is_array()) return std::nullopt;
  const std::size_t n = p->size();
  if (n < 2 || n > MAX_STROKE_NUMBERS || n % 2 != 0) return std::nullopt;

  Stroke stroke{
      .id = static_cast<std::uint32_t>(id_value), .colour = colour_of(message), .points = {}};
  stroke.points.reserve(n / 2);
  for (std::size_t i = 0; i < n; i += 2) {
    const auto x = unit_number((*p)[i]);
    const auto y = unit_number((*p)[i + 1]);
    if (!x || !y) return std::nullopt;
    stroke.points.push_back({static_cast<float>(*x), static_cast<float>(*y)});
  }
  return stroke;
}

}  // namespace bz::cizim
