#pragma once
// The fields of the control channel's messages, read from the parsed payload. A value of the
// wrong JSON type counts as missing, and every reader has its default for that.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ortak/json.h"

namespace bz::denetim {

// File names one "pano_dosya_koy" may put on the clipboard at most.
inline constexpr std::size_t MAX_CLIPBOARD_FILE_NAMES = 100;

// "kalite": the packet-loss fraction "kayip"; 0 when missing or not a number.
double loss_field(const Json& message);

// "kip": "k" = "kalite" gives 2, "hiz" 1, anything else (also missing) 0.
std::uint8_t picture_mode_field(const Json& message);

// "ekran": "i" when it is a plain non-negative integer below 16 or ALL_SCREENS (1000); nothing
// for any other value (negative, fractional such as 2.0, 16..999, above 1000, not a number).
std::optional<std::uint64_t> screen_field(const Json& message);

// "ses": "acik" when it is a boolean; true otherwise (a number is no boolean).
bool audio_field(const Json& message);

// "mikrofon", "kayit", "karart": true only when "acik" is the JSON value true.
bool switched_on_field(const Json& message);

// "sohbet" and "pano": "m" when it is a string.
std::optional<std::string> text_field(const Json& message);

// "pano_dosya_koy": the string elements of "adlar" in order, at most 100 (other elements are
// skipped and not counted); empty when "adlar" is missing or not an array.
std::vector<std::string> file_names_field(const Json& message);

// The lock-after-session mode of "bitince_kilit": "otomatik", "her" and "yok" exactly; nothing
// for any other text and for no text.
std::optional<std::uint8_t> parse_lock_mode(std::optional<std::string_view> mode);

// "bitince_kilit": "mod" through parse_lock_mode.
std::optional<std::uint8_t> lock_mode_field(const Json& message);

}  // namespace bz::denetim
