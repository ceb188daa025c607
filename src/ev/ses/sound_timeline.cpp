#include "ev/ses/sound_timeline.h"

namespace bz::ses {

std::int64_t timeline_position(std::chrono::steady_clock::time_point t) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  return us * TIMELINE_RATE / 1'000'000;
}

std::chrono::steady_clock::time_point timeline_time(std::int64_t position) {
  return std::chrono::steady_clock::time_point(
      std::chrono::microseconds(position * 1'000'000 / TIMELINE_RATE));
}

std::optional<std::int64_t> TimelineCursor::place(std::optional<std::int64_t> estimate,
                                                  std::size_t frames) {
  std::optional<std::int64_t> first = next_;
  if (estimate) {
    // How much later than the count the estimate is, turned so that positive is the way this
    // side's estimates can be trusted to correct.
    const std::int64_t ahead = estimates_ == Estimates::EARLY ? 1 : -1;
    const std::int64_t correction = first ? (*estimate - *first) * ahead : 0;
    if (!first || correction > TOLERANCE_FRAMES || correction < -GAP_FRAMES) first = estimate;
  }
  if (first) next_ = *first + static_cast<std::int64_t>(frames);
  return first;
}

}  // namespace bz::ses
