#pragma once
// Process-wide figures of the system audio thread, read by the session's audio track writer.

#include <atomic>
#include <cstdint>

namespace bz::ses {

// The highest peak (0..1) since it was last taken, as the bit pattern of a 32-bit float.
inline std::atomic<std::uint32_t> audio_peak_level{0};
// Whether the capture leaves out this program's own output.
inline std::atomic<bool> audio_self_excluded{false};

// Raises `audio_peak_level` to `peak` unless it already holds more. Non-negative floats order
// like their bit patterns, so the maximum is kept with a compare-and-swap on the words.
void raise_audio_peak_level(float peak);

// The peak since the last take; resets it to 0 in the same exchange.
float take_audio_peak_level();

}  // namespace bz::ses
