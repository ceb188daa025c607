#include "ev/ses/audio_framer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bz::ses {

float frame_peak(std::span<const float> frame) {
  float peak = 0;
  for (float v : frame) {
    if (std::isnan(v)) continue;
    peak = std::max(peak, std::fabs(v));
  }
  return std::min(peak, 1.0f);
}

AudioFramer::AudioFramer(SourceFormat format) : format_(format) {
  queue_.reserve(2 * FRAME_FLOATS);
}

void AudioFramer::sample(std::span<const std::byte> data, bool silent, std::size_t frame,
                         float& left, float& right) const {
  if (silent || data.empty()) {
    left = right = 0;
    return;
  }
  const std::size_t width = format_.kind == SampleKind::FLOAT32 ? 4 : 2;
  auto read = [&](std::size_t channel) -> float {
    const std::byte* p = data.data() + frame * format_.bytes_per_frame() + channel * width;
    if (format_.kind == SampleKind::FLOAT32) {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<float>(v) / 32768.0f;
  };
  left = read(0);
  right = format_.channels > 1 ? read(1) : left;
}

void AudioFramer::push(std::span<const std::byte> data, std::size_t frames, bool silent) {
  if (format_.channels == 0) return;
  // A short buffer reads as far as it goes; never past its end.
  if (!silent && !data.empty()) frames = std::min(frames, data.size() / format_.bytes_per_frame());
  if (frames == 0) return;
  if (format_.rate == OUTPUT_RATE) {
    for (std::size_t i = 0; i < frames; ++i) {
      float l, r;
      sample(data, silent, i, l, r);
      queue_.push_back(l);
      queue_.push_back(r);
    }
  } else {
    const std::uint64_t end = std::uint64_t{frames} * OUTPUT_RATE;
    while (position_ < end) {
      const auto i = static_cast<std::size_t>(position_ / OUTPUT_RATE);
      const auto t = static_cast<float>(static_cast<double>(position_ % OUTPUT_RATE) / OUTPUT_RATE);
      float al = last_left_, ar = last_right_, bl, br;
      if (i > 0) sample(data, silent, i - 1, al, ar);
      sample(data, silent, i, bl, br);
      queue_.push_back(al + (bl - al) * t);
      queue_.push_back(ar + (br - ar) * t);
      position_ += format_.rate;
    }
    position_ -= end;
  }
  sample(data, silent, frames - 1, last_left_, last_right_);
}

bool AudioFramer::pop_frame(std::vector<float>& out) {
  if (buffered_floats() < FRAME_FLOATS) return false;
  out.assign(queue_.begin() + static_cast<std::ptrdiff_t>(head_),
             queue_.begin() + static_cast<std::ptrdiff_t>(head_ + FRAME_FLOATS));
  head_ += FRAME_FLOATS;
  // Compact once the consumed part outgrows the rest, so the buffer stays small.
  if (head_ >= queue_.size() - head_) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  return true;
}

}  // namespace bz::ses
