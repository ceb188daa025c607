#include "ev/giris/input_injection.h"

#include <utility>
#include <variant>

#include "ev/giris/input_message.h"

namespace bz::giris {

InputInjection::InputInjection(InputSink& sink, masaustu::InputDesktop& desktop,
                               std::shared_ptr<baglanti::SharedCaptureArea> area,
                               const Clock& clock)
    : sink_(sink), desktop_(desktop), area_(std::move(area)), clock_(clock) {
  window_start_ = clock_.now();
  desktop_name_ = desktop_.switch_to_input_desktop();
  last_desktop_check_ = clock_.now();
}

void InputInjection::check_desktop(Instant now) {
  if (now - last_desktop_check_ <= DESKTOP_CHECK_INTERVAL) return;
  last_desktop_check_ = now;
  const auto current = desktop_.input_desktop_name();
  if (!current || current == desktop_name_) return;
  // A failed switch keeps the old name, so the next check tries again.
  if (auto switched = desktop_.switch_to_input_desktop()) desktop_name_ = std::move(switched);
}

void InputInjection::handle(std::string_view payload) {
  const Instant now = clock_.now();
  check_desktop(now);
  if (now - window_start_ >= RATE_WINDOW) {
    window_start_ = now;
    injected_ = 0;
  }
  // Both limits before parsing: a flood costs a comparison per payload.
  if (injected_ >= MAX_EVENTS_PER_WINDOW || payload.size() > MAX_INPUT_PAYLOAD_BYTES) return;
  const auto event = parse_input_event(payload, *area_);
  if (!event) return;
  ++injected_;
  note_held(*event);
  sink_.inject(*event);
}

void InputInjection::note_held(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (key->down) {
      held_keys_.insert(key->key);
    } else {
      held_keys_.erase(key->key);
    }
  } else if (const auto* button = std::get_if<ButtonEvent>(&event)) {
    if (button->down) {
      held_buttons_.insert(button->button);
    } else {
      held_buttons_.erase(button->button);
    }
  }
}

void InputInjection::release_held() {
  for (const ScanCode key : std::exchange(held_keys_, {})) sink_.inject(KeyEvent{key, false});
  for (const MouseButton b : std::exchange(held_buttons_, {})) sink_.inject(ButtonEvent{b, false});
}

}  // namespace bz::giris
