#pragma once
// The picture settings of one peer connection. The session makes them once per connection and
// owns them; the capture thread, the control-channel dispatcher, the input injector and the
// drawing overlay borrow them. Every value has one writer:
//   area             the capture thread: the desktop rectangle it captures now
//   selected_screen  the control-channel dispatcher ("ekran")
//   picture_mode     the control-channel dispatcher ("mod")
//   target_bitrate   the control-channel dispatcher ("kalite", "mod"); the capture thread fits it
//                    into the band of what it captures when it applies it, and never writes it

#include <atomic>
#include <cstdint>
#include <memory>

#include "ev/baglanti/capture_area.h"
#include "ortak/locked.h"

namespace bz::baglanti {

using SharedCaptureArea = Locked<CaptureArea>;  // starts as {0, 0, 1, 1}

inline constexpr std::uint32_t INITIAL_TARGET_BITRATE = 4'000'000;

struct ConnectionSettings {
  SharedCaptureArea area;
  std::atomic<std::uint64_t> selected_screen{0};  // index, or ALL_SCREENS
  std::atomic<std::uint8_t> picture_mode{0};
  std::atomic<std::uint32_t> target_bitrate{INITIAL_TARGET_BITRATE};  // bit/s
};

// The capture area alone, for those that only read it (input, drawing); it keeps the settings
// alive.
inline std::shared_ptr<SharedCaptureArea> capture_area_of(
    const std::shared_ptr<ConnectionSettings>& settings) {
  return std::shared_ptr<SharedCaptureArea>(settings, &settings->area);
}

}  // namespace bz::baglanti
