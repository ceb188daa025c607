#pragma once
// One attached display as the host lists it to the technician ("ekranlar"): what the desktop
// reports, the capture chooses from, and input and drawing place themselves on.

#include <cstdint>
#include <string>

namespace bz::baglanti {

struct ScreenEntry {
  std::string name;
  std::uint32_t adapter = 0;
  std::uint32_t output = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;

  bool operator==(const ScreenEntry&) const = default;
};

}  // namespace bz::baglanti
