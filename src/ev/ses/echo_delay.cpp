#include "ev/ses/echo_delay.h"

#include <array>
#include <cmath>

namespace bz::ses {

namespace {

// Eight independent partial sums: a single running sum would tie each multiply-add to the one
// before it and keep the loop scalar.
constexpr std::size_t LANES = 8;
static_assert(EchoDelayEstimator::WINDOW % LANES == 0);

// The dot product of WINDOW values.
float window_dot(const float* a, const float* b) {
  std::array<float, LANES> sums{};
  for (std::size_t i = 0; i < EchoDelayEstimator::WINDOW; i += LANES) {
    for (std::size_t k = 0; k < LANES; ++k) sums[k] += a[i + k] * b[i + k];
  }
  float sum = 0;
  for (float s : sums) sum += s;
  return sum;
}

}  // namespace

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
  reference_full_.resize(span * DECIMATION);
  if (!reference.read(start - lags * decimation, reference_full_)) return std::nullopt;
  reference_.resize(span);
  for (std::size_t i = 0; i < span; ++i) {
    float sum = 0;
    for (std::size_t k = 0; k < DECIMATION; ++k) sum += reference_full_[i * DECIMATION + k];
    reference_[i] = sum / DECIMATION;
  }

  window_.resize(WINDOW);
  for (std::size_t i = 0; i < WINDOW; ++i) window_[i] = capture_[(head_ + i) % WINDOW];
  double cap_energy = 0;
  for (float v : window_) cap_energy += double{v} * v;
  if (cap_energy <= 0) return std::nullopt;

  // The reference's energy under the window at each start, sliding one value at a time.
  const std::size_t starts = span - WINDOW + 1;
  energies_.resize(starts);
  double energy = 0;
  for (std::size_t i = 0; i < WINDOW; ++i) energy += double{reference_[i]} * reference_[i];
  for (std::size_t base = 0; base < starts; ++base) {
    energies_[base] = energy;
    if (base + WINDOW < span) {
      const double in = reference_[base + WINDOW], out = reference_[base];
      energy += in * in - out * out;
    }
  }

  // Correlation at offset d: the capture at i against the reference at i - d.
  double best = 0, best_energy = 1;
  std::int64_t best_offset = 0;
  for (std::int64_t d = -lags; d <= lags; ++d) {
    const std::size_t base = static_cast<std::size_t>(lags - d);
    const double sum = window_dot(window_.data(), reference_.data() + base);
    // The sliding sum can leave a crumb of rounding where the reference is silent.
    const double e = energies_[base];
    if (e > 1e-12 && sum > 0 && sum * sum / e > best * best / best_energy) {
      best = sum;
      best_energy = e;
      best_offset = d;
    }
  }
  if (best <= 0 || best / std::sqrt(best_energy * cap_energy) < MIN_CORRELATION) {
    return std::nullopt;
  }
  return best_offset * decimation;
}

}  // namespace bz::ses
