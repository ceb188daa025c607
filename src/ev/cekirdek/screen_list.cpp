#include "ev/cekirdek/screen_list.h"

#include <algorithm>

#include "ortak/json.h"

namespace bz::cekirdek {

void sort_screens(std::vector<ScreenEntry>& screens) {
  std::stable_sort(screens.begin(), screens.end(), [](const ScreenEntry& a, const ScreenEntry& b) {
    if (a.primary != b.primary) return a.primary;
    if (a.left != b.left) return a.left < b.left;
    return a.top < b.top;
  });
}

std::vector<ScreenEntry> enumerate_screens(Displays& displays) {
  std::vector<ScreenEntry> screens = displays.list_screens();
  sort_screens(screens);
  return screens;
}

std::string screen_list_message(std::span<const ScreenEntry> screens, std::uint64_t index_used) {
  Json list = Json::array();
  std::uint64_t i = 0;
  for (const ScreenEntry& screen : screens) {
    list.push_back(Json{{"i", i++},
                        {"ad", screen.name},
                        {"gen", screen.width},
                        {"yuk", screen.height},
                        {"birincil", screen.primary}});
  }
  return dump_json(
      Json{{"t", "ekranlar"}, {"secili", index_used}, {"tumu", true}, {"liste", list}});
}

}  // namespace bz::cekirdek
