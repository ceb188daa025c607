#pragma once
// `drawing_channel`: the control channel's commands to the drawing overlay thread. Unbounded, so
// the control channel never waits for the overlay. Dropping the sending end closes the overlay;
// once the overlay thread has ended, sends fail.

#include <utility>
#include <variant>

#include "ev/cizim/stroke.h"
#include "ortak/thread_channel.h"

namespace bz::cizim {

// Removes every stroke.
struct ClearDrawing {
  bool operator==(const ClearDrawing&) const = default;
};

using DrawingCommand = std::variant<Stroke, ClearDrawing>;

// The control channel's end, held in the connection's `drawing_slot`, and the overlay thread's.
using DrawingSender = ThreadChannelSender<DrawingCommand>;
using DrawingReceiver = ThreadChannelReceiver<DrawingCommand>;

inline std::pair<DrawingSender, DrawingReceiver> make_drawing_channel() {
  return make_thread_channel<DrawingCommand>();
}

}  // namespace bz::cizim
