#pragma once
// Small text rules of the windowed application: control-character stripping for notifications
// and names, the per-tab key of the remote-view windows, and which table entries a closing tab or
// window owns.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bz::app {

// The characters of `text` that are not control characters (U+0000–U+001F, U+007F–U+009F), in
// order, cut after `n` kept characters. Invalid UTF-8 is replaced first, so the result is valid.
std::string strip_control_chars(std::string_view text, std::size_t n);

// A remote-view window's label: at least 5 bytes, beginning with "uzak-".
bool is_remote_view_label(std::string_view label);

// The per-tab key (TabKey): `label` + "#" + `sekme` when sekme is "s" followed by 1 to 7 ASCII
// digits, otherwise `label` alone.
std::string session_label(std::string_view label, const std::optional<std::string>& sekme);

// Whether the table entry `entry_key` belongs to what closes: the whole window when
// `closing_key` equals the window label (its own entry and every "label#…" entry), else exactly
// the one tab `closing_key`.
bool tab_label_match(std::string_view closing_key, std::string_view label,
                     std::string_view entry_key);

// True when one of `args` is exactly `flag` (byte for byte; position does not matter).
bool has_switch(const auto& args, std::string_view flag) {
  for (const auto& arg : args)
    if (std::string_view(arg) == flag) return true;
  return false;
}

}  // namespace bz::app
