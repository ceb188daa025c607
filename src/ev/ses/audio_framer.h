#pragma once
// Turns captured audio of any supported format into 20 ms frames of 48 kHz interleaved float
// stereo, the encoder's input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bz::ses {

inline constexpr std::uint32_t OUTPUT_RATE = 48000;
inline constexpr std::size_t FRAME_SAMPLES = 960;               // per channel, 20 ms
inline constexpr std::size_t FRAME_FLOATS = 2 * FRAME_SAMPLES;  // interleaved stereo

enum class SampleKind : std::uint8_t { FLOAT32, INT16 };

struct SourceFormat {
  std::uint16_t channels = 2;
  std::uint32_t rate = OUTPUT_RATE;
  SampleKind kind = SampleKind::FLOAT32;

  std::size_t bytes_per_frame() const {
    return std::size_t{channels} * (kind == SampleKind::FLOAT32 ? 4u : 2u);
  }
};

// Largest absolute value of the frame, NaN skipped, capped at 1.
float frame_peak(std::span<const float> frame);

// One opened capture's conversion state: a fresh framer per opening.
class AudioFramer final {
 public:
  explicit AudioFramer(SourceFormat format);

  // Appends one captured packet of `frames` source frames (native byte order). A silent packet,
  // or one without data, reads as zeros. Left is channel 0; right is channel 1, or channel 0 for
  // a mono source; further channels are ignored. Other rates than 48 kHz are resampled linearly,
  // the position carried over between packets.
  void push(std::span<const std::byte> data, std::size_t frames, bool silent);

  // Moves the next complete 20 ms frame (FRAME_FLOATS values) into `out`; false when fewer are
  // buffered.
  bool pop_frame(std::vector<float>& out);

  std::size_t buffered_floats() const { return queue_.size() - head_; }

 private:
  void sample(std::span<const std::byte> data, bool silent, std::size_t frame, float& left,
              float& right) const;

  SourceFormat format_;
  // The resampling position in 1/48000ths of a source frame; the step is the source rate. Whole
  // numbers keep 441 source frames at exactly 480 output frames, with no drift from rounding.
  std::uint64_t position_ = 0;
  float last_left_ = 0;
  float last_right_ = 0;
  std::vector<float> queue_;
  std::size_t head_ = 0;  // index of the first unread value in queue_
};

}  // namespace bz::ses
