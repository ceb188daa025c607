#pragma once
// The stroke store: the process's one drawing, in arrival order, under a lock. The overlay thread
// changes it with `add_stroke`; painting reads it with `visit`. Two connections drawing at once
// share it.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "ev/cizim/drawing_channel.h"
#include "ev/cizim/stroke.h"

namespace bz::cizim {

// Strokes held at most; the 301st new id removes the oldest.
inline constexpr std::size_t MAX_STROKES = 300;
// Points one stroke holds at most; later points of the same id are dropped.
inline constexpr std::size_t MAX_STROKE_POINTS = 10'000;

class StrokeStore final {
 public:
  StrokeStore() = default;
  StrokeStore(const StrokeStore&) = delete;
  StrokeStore& operator=(const StrokeStore&) = delete;

  // A clear command removes every stroke. A stroke whose id is held extends the first stroke of
  // that id up to MAX_STROKE_POINTS (its colour and place stay); a new id is appended, after the
  // oldest stroke is removed when MAX_STROKES are held.
  void apply(DrawingCommand command);

  std::size_t count() const;
  void clear();

  // Calls `paint` with the strokes in list order while the lock is held; `paint` must not touch
  // the store.
  void visit(const std::function<void(const std::deque<Stroke>&)>& paint) const;

 private:
  mutable std::mutex mutex_;
  std::deque<Stroke> strokes_;
};

// The process-wide store.
StrokeStore& stroke_store();

// Applies one drawing command to the process-wide store.
void add_stroke(DrawingCommand command);

}  // namespace bz::cizim
