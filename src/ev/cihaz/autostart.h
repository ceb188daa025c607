#pragma once
// The user's autostart entry, which starts the windowed application hidden ("--arka-plan") when
// the user signs in: an XDG autostart desktop entry in $XDG_CONFIG_HOME/autostart.

#include <filesystem>
#include <string>
#include <string_view>

namespace bz::cihaz {

inline constexpr std::string_view AUTOSTART_FILE = "brisundal-duzu.desktop";

// The desktop entry that starts `program` with "--arka-plan".
std::string autostart_entry(std::string_view program);

// Writes (on) or deletes (off) the entry; nothing under machine_mode. Failures change nothing
// else and are not reported. The entry is written to a temporary file of its own and renamed
// into place, never through a link.
void set_autostart(bool on);

// The entry's path under the folder roots in force.
std::filesystem::path autostart_path();

}  // namespace bz::cihaz
