#pragma once
// Ordering of the display list and the "ekranlar" message that tells the technician about it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ev/cekirdek/capture_types.h"
#include "ev/cekirdek/displays.h"

namespace bz::cekirdek {

// Stable: primary displays first, then by left, then by top.
void sort_screens(std::vector<ScreenEntry>& screens);

// The display list of `displays`, sorted.
std::vector<ScreenEntry> enumerate_screens(Displays& displays);

// {"liste":[{"ad","birincil","gen","i","yuk"}…],"secili":index_used,"t":"ekranlar","tumu":true}
std::string screen_list_message(std::span<const ScreenEntry> screens, std::uint64_t index_used);

}  // namespace bz::cekirdek
