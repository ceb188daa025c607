#include "ev/giris/input_message.h"

#include <cstdint>

#include "ev/giris/key_codes.h"
#include "ev/giris/pointer_position.h"
#include "ortak/json.h"

namespace bz::giris {
namespace {

constexpr std::int64_t WHEEL_LIMIT = 10;

// Only the JSON value true means down; false, absent or another type is up.
bool is_down(const Json& message) {
  const auto d = message.find("d");
  return d != message.end() && d->is_boolean() && d->get<bool>();
}

std::optional<InputEvent> key_event(const Json& message) {
  const auto k = message.find("k");
  if (k == message.end() || !k->is_string()) return std::nullopt;
  const auto scan = scan_code_for(k->get_ref<const std::string&>());
  if (!scan) return std::nullopt;
  return KeyEvent{*scan, is_down(message)};
}

std::optional<double> fraction(const Json& message, const char* key) {
  const auto v = message.find(key);
  if (v == message.end() || !v->is_number()) return std::nullopt;
  const double value = v->get<double>();
  if (!(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}

std::optional<InputEvent> pointer_event(const Json& message, baglanti::SharedCaptureArea& area) {
  const auto x = fraction(message, "x");
  const auto y = fraction(message, "y");
  if (!x || !y) return std::nullopt;
  const baglanti::CaptureArea copy = *area.lock();
  return pointer_position(*x, *y, copy);
}

std::optional<InputEvent> button_event(const Json& message) {
  // An integer written without sign, fraction or exponent: the reader keeps exactly those as
  // unsigned numbers.
  const auto b = message.find("b");
  if (b == message.end() || !b->is_number_unsigned()) return std::nullopt;
  switch (b->get<std::uint64_t>()) {
    case 0:
      return ButtonEvent{MouseButton::LEFT, is_down(message)};
    case 1:
      return ButtonEvent{MouseButton::MIDDLE, is_down(message)};
    case 2:
      return ButtonEvent{MouseButton::RIGHT, is_down(message)};
    default:
      return std::nullopt;
  }
}

std::optional<InputEvent> wheel_event(const Json& message) {
  const auto dy = message.find("dy");
  if (dy == message.end() || !dy->is_number_integer()) return std::nullopt;
  std::int64_t steps = 0;
  if (dy->is_number_unsigned()) {
    const std::uint64_t u = dy->get<std::uint64_t>();
    if (u > std::uint64_t{WHEEL_LIMIT}) return std::nullopt;
    steps = static_cast<std::int64_t>(u);
  } else {
    steps = dy->get<std::int64_t>();
  }
  if (steps == 0 || steps < -WHEEL_LIMIT || steps > WHEEL_LIMIT) return std::nullopt;
  return WheelEvent{static_cast<int>(steps)};
}

}  // namespace

std::optional<InputEvent> parse_input_event(std::string_view text,
                                            baglanti::SharedCaptureArea& area) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& message = *parsed;
  const auto t = message.find("t");
  if (t == message.end() || !t->is_string()) return std::nullopt;
  const std::string& type = t->get_ref<const std::string&>();
  if (type == "tus") return key_event(message);
  if (type == "fare") return pointer_event(message, area);
  if (type == "dugme") return button_event(message);
  if (type == "teker") return wheel_event(message);
  return std::nullopt;
}

}  // namespace bz::giris
