#pragma once
// The per-window grants of the invoke bridge: for each of the 39 commands and the four calls of
// the shell itself, the window-label patterns that may call it. Grants hold only for pages of the
// application's own origin; a refused call never reaches the command dispatcher.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bz::app {

// The shell's own calls, granted to "main" only.
inline constexpr std::string_view SHELL_CALL_VERSION = "plugin:app|version";
inline constexpr std::string_view SHELL_CALL_SET_FOCUS = "plugin:window|set_focus";
inline constexpr std::string_view SHELL_CALL_SHOW = "plugin:window|show";
inline constexpr std::string_view SHELL_CALL_UNMINIMIZE = "plugin:window|unminimize";

struct CommandGrant {
  std::string_view name;
  // Window-label patterns, tried in order: "*" stands for any run of characters.
  std::vector<std::string_view> windows;
};

// Ascending byte order of the name; 43 entries.
using CommandAccessTable = std::vector<CommandGrant>;

const CommandAccessTable& command_access_table();

// Whole-label match, case-sensitive; "*" matches any run, the empty run included.
bool label_matches(std::string_view pattern, std::string_view label);

// Nothing when the call may go on; otherwise the rejection text
// "Command <name> not allowed by ACL". A name without an entry is refused the same way.
std::optional<std::string> check_grant(const CommandAccessTable& table, std::string_view name,
                                       std::string_view window_label, bool own_origin);

}  // namespace bz::app
