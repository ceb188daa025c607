#pragma once
// The power of one frequency in a run of samples (Goertzel), for tests that check a tone arrived.

#include <cmath>
#include <numbers>
#include <vector>

namespace bz::testing {

// Power of `samples` (one channel at `rate` Hz) at `hz`.
inline double power_at(const std::vector<float>& samples, double hz, double rate = 48000.0) {
  const double w = 2 * std::numbers::pi * hz / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s = x + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace bz::testing
