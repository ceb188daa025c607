#include "ev/cizim/stroke_store.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace bz::cizim {

void StrokeStore::apply(DrawingCommand command) {
  std::lock_guard lock(mutex_);
  if (std::holds_alternative<ClearDrawing>(command)) {
    strokes_.clear();
    return;
  }
  Stroke& stroke = std::get<Stroke>(command);
  const auto held = std::find_if(strokes_.begin(), strokes_.end(),
                                 [&](const Stroke& s) { return s.id == stroke.id; });
  if (held != strokes_.end()) {
    const std::size_t room = MAX_STROKE_POINTS - std::min(MAX_STROKE_POINTS, held->points.size());
    const std::size_t take = std::min(room, stroke.points.size());
    held->points.insert(held->points.end(), stroke.points.begin(),
                        stroke.points.begin() + static_cast<std::ptrdiff_t>(take));
    return;
  }
  if (strokes_.size() >= MAX_STROKES) strokes_.pop_front();
  if (stroke.points.size() > MAX_STROKE_POINTS) stroke.points.resize(MAX_STROKE_POINTS);
  strokes_.push_back(std::move(stroke));
}

std::size_t StrokeStore::count() const {
  std::lock_guard lock(mutex_);
  return strokes_.size();
}

void StrokeStore::clear() {
  std::deque<Stroke> dropped;  // freed outside the lock
  std::lock_guard lock(mutex_);
  dropped.swap(strokes_);
}

void StrokeStore::visit(const std::function<void(const std::deque<Stroke>&)>& paint) const {
  std::lock_guard lock(mutex_);
  paint(strokes_);
}

StrokeStore& stroke_store() {
  static StrokeStore store;
  return store;
}

void add_stroke(DrawingCommand command) { stroke_store().apply(std::move(command)); }

}  // namespace bz::cizim
