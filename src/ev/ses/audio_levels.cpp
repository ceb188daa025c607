#include "ev/ses/audio_levels.h"

#include <bit>

namespace bz::ses {

void raise_audio_peak_level(float peak) {
  if (!(peak > 0.0f)) return;  // 0, negative and NaN never raise it
  const auto bits = std::bit_cast<std::uint32_t>(peak);
  auto current = audio_peak_level.load();
  while (current < bits && !audio_peak_level.compare_exchange_weak(current, bits)) {
  }
}

float take_audio_peak_level() { return std::bit_cast<float>(audio_peak_level.exchange(0)); }

}  // namespace bz::ses
