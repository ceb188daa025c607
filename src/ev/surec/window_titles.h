#pragma once
// Titles of the top-level windows on this computer's screen, per process.

#include <cstdint>
#include <map>
#include <string>

namespace bz::surec {

// Process id → title of its first visible, unowned, titled top-level window, topmost first
// (at most 255 characters). Built anew on every call; empty when there is no screen to ask.
std::map<std::uint32_t, std::string> collect_window_titles();

}  // namespace bz::surec
