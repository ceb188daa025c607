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

bool is_modifier(ScanCode key) {
  switch (key.code) {
    case 0x1D:  // Ctrl, left and right
    case 0x2A:  // left Shift
    case 0x36:  // right Shift
    case 0x38:  // Alt, and AltGr (extended)
      return true;
    case 0x5B:  // Windows keys (extended only)
    case 0x5C:
      return key.extended;
    default:
      return false;
  }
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
  // Before anything else, so that a key is let go on the desktop it was pressed on, and a late
  // release that is the next payload finds its key already let go.
  release_due(now);
  check_desktop(now);
  if (now - window_start_ >= RATE_WINDOW) {
    window_start_ = now;
    injected_ = 0;
  }
  // Both limits before parsing: a flood costs a comparison per payload. Past the rate limit only
  // the release of a key or button that is down still goes through (dropped, it would leave the
  // key held on this computer), so a payload is parsed there only while something is held.
  if (payload.size() > MAX_INPUT_PAYLOAD_BYTES) return;
  const bool over_limit = injected_ >= MAX_EVENTS_PER_WINDOW;
  if (over_limit && !holds_anything()) return;
  const auto event = parse_input_event(payload, *area_);
  if (!event || (over_limit && !releases_held(*event))) return;
  ++injected_;
  if (note_held(*event, now)) sink_.inject(*event);
}

std::optional<Instant> InputInjection::next_release() const {
  std::optional<Instant> next;
  for (const auto& [key, at] : release_at_) {
    if (!next || at < *next) next = at;
  }
  return next;
}

void InputInjection::release_due() { release_due(clock_.now()); }

void InputInjection::release_due(Instant now) {
  for (auto it = release_at_.begin(); it != release_at_.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    const ScanCode key = it->first;
    it = release_at_.erase(it);
    held_keys_.erase(key);
    released_here_.insert(key);
    sink_.inject(KeyEvent{key, false});
  }
}

bool InputInjection::releases_held(const InputEvent& event) const {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    return !key->down && held_keys_.contains(key->key);
  }
  if (const auto* button = std::get_if<ButtonEvent>(&event)) {
    return !button->down && held_buttons_.contains(button->button);
  }
  return false;
}

bool InputInjection::note_held(const InputEvent& event, Instant now) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (key->down) {
      released_here_.erase(key->key);
      held_keys_.insert(key->key);
      // A repeated press of a held key keeps it held for as long again.
      if (!is_modifier(key->key)) release_at_[key->key] = now + EARLY_RELEASE_AFTER;
    } else {
      if (released_here_.erase(key->key) > 0) return false;
      held_keys_.erase(key->key);
      release_at_.erase(key->key);
    }
  } else if (const auto* button = std::get_if<ButtonEvent>(&event)) {
    if (button->down) {
      held_buttons_.insert(button->button);
    } else {
      held_buttons_.erase(button->button);
    }
  }
  return true;
}

void InputInjection::release_held() {
  release_at_.clear();
  released_here_.clear();
  for (const ScanCode key : std::exchange(held_keys_, {})) sink_.inject(KeyEvent{key, false});
  for (const MouseButton b : std::exchange(held_buttons_, {})) sink_.inject(ButtonEvent{b, false});
}

}  // namespace bz::giris
