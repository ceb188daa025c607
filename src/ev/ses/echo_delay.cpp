#include "ev/ses/echo_delay.h"

#include <cmath>

namespace bz::ses {

void EchoDelayEstimator::add_capture(std::int64_t position, std::span<const float> stereo) {
  const std::size_t frames = stereo.size() / 2;
  if (filled_ > 0 && position != end_) filled_ = since_estimate_ = 0;  // a jump: start again
  for (std::size_t f = 0; f + DECIMATION <= frames; f += DECIMATION) {
    float sum = 0;
    for (std::size_t i = f; i < f + DECIMATION; ++i) sum += stereo[2 * i] + stereo[2 * i + 1];
    capture_[head_] = sum / (2 * DECIMATION);
    head_ = (head_ + 1) % WINDOW;
    ++filled_;
    ++since_estimate_;
  }
  end_ = position + static_cast<std::int64_t>(frames / DECIMATION * DECIMATION);
}

std::optional<std::int64_t> EchoDelayEstimator::estimate(const EchoReference& reference) {
  if (!ready()) return std::nullopt;
  since_estimate_ = 0;
  const auto decimation = static_cast<std::int64_t>(DECIMATION);
  const std::int64_t lags = SEARCH / decimation;
  const std::int64_t start = end_ - static_cast<std::int64_t>(WINDOW) * decimation;

  // The reference from SEARCH before the window to SEARCH after it, at 4 kHz.
  const std::size_t span = WINDOW + 2 * static_cast<std::size_t>(lags);
  std::vector<float> full(span * DECIMATION);
  if (!reference.read(start - lags * decimation, full)) return std::nullopt;
  std::vector<float> ref(span);
  for (std::size_t i = 0; i < span; ++i) {
    float sum = 0;
    for (std::size_t k = 0; k < DECIMATION; ++k) sum += full[i * DECIMATION + k];
    ref[i] = sum / DECIMATION;
  }

  std::vector<float> cap(WINDOW);
  for (std::size_t i = 0; i < WINDOW; ++i) cap[i] = capture_[(head_ + i) % WINDOW];
  double cap_energy = 0;
  for (float v : cap) cap_energy += double{v} * v;
  if (cap_energy <= 0) return std::nullopt;

  // Correlation at offset d: the capture at i against the reference at i - d.
  double best = 0, best_energy = 1;
  std::int64_t best_offset = 0;
  for (std::int64_t d = -lags; d <= lags; ++d) {
    const std::size_t base = static_cast<std::size_t>(lags - d);
    double sum = 0, energy = 0;
    for (std::size_t i = 0; i < WINDOW; ++i) {
      const double r = ref[base + i];
      sum += cap[i] * r;
      energy += r * r;
    }
    if (energy > 0 && sum > 0 && sum * sum / energy > best * best / best_energy) {
      best = sum;
      best_energy = energy;
      best_offset = d;
    }
  }
  if (best <= 0 || best / std::sqrt(best_energy * cap_energy) < MIN_CORRELATION) {
    return std::nullopt;
  }
  return best_offset * decimation;
}

}  // namespace bz::ses
