#pragma once
// The keys a technician can press: KeyboardEvent codes of the page ("KeyA", "ShiftLeft", "F5")
// to set-1 scan codes, and those to X keycodes. 85 codes are known: 26 letters, 10 digits,
// F1…F12 and 37 named keys; no keypad, media, lock or IME keys.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ev/giris/input_events.h"

namespace bz::giris {

// The scan code of a KeyboardEvent code, or nothing for a code outside the table. Letters only in
// upper case ("KeyA"); function keys only as "F" and 1…12 written plainly ("F01" and "F+1" are not
// keys).
std::optional<ScanCode> scan_code_for(std::string_view code);

// The X keycode of a scan code on a server with the evdev keycodes (every current X server and
// Xvfb): the Linux input event code plus 8. Nothing for a scan code outside the keys above.
std::optional<std::uint8_t> x_keycode_for(ScanCode scan);

}  // namespace bz::giris
