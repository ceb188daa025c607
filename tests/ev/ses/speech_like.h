#pragma once
// A speech-like test signal at 48 kHz: a voiced source whose pitch wanders between about 90 and
// 190 Hz, shaped by two moving formants and a fixed third, with a little breath noise, in
// syllables of about 4 per second. Deterministic; its power is steady over any second.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace bz::testing {

class SpeechLike {
 public:
  explicit SpeechLike(float level = 0.12f) : level_(level) {}

  float next() {
    constexpr double RATE = 48000, PI = std::numbers::pi;
    const double f0 = 140 + 40 * std::sin(2 * PI * 0.7 * t_) + 15 * std::sin(2 * PI * 2.3 * t_);
    const double f1 = 550 + 250 * std::sin(2 * PI * 1.7 * t_);
    const double f2 = 1500 + 600 * std::sin(2 * PI * 1.1 * t_ + 1);
    double voiced = 0;
    for (int k = 1; k < HARMONICS; ++k) {
      const double f = k * f0;
      if (f > 5000) break;
      phase_[k] += 2 * PI * f / RATE;
      const double shape = std::exp(-std::pow((f - f1) / 150, 2)) +
                           0.6 * std::exp(-std::pow((f - f2) / 200, 2)) +
                           0.3 * std::exp(-std::pow((f - 2700) / 300, 2)) + 0.05;
      voiced += shape * std::sin(phase_[k]) / std::sqrt(k);
    }
    seed_ = seed_ * 1664525u + 1013904223u;
    const double noise = static_cast<double>(seed_ >> 8) / 16777216.0 - 0.5;
    // Syllables: a 4 Hz envelope that never quite closes, as in running speech.
    const double syllable = 0.25 + 0.75 * std::pow(std::fabs(std::sin(PI * 4 * t_)), 0.6);
    t_ += 1 / RATE;
    return static_cast<float>(level_ * syllable * (voiced + 0.15 * noise));
  }

 private:
  static constexpr int HARMONICS = 40;
  float level_;
  double t_ = 0;
  double phase_[HARMONICS] = {};
  std::uint32_t seed_ = 1;
};

}  // namespace bz::testing
