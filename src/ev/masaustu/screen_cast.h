#pragma once
// The session's face for the capture: each monitor's screen-cast stream (its PipeWire node and
// the connection that carries it), and the capture's reports of what the streams showed, which
// the input waits on (pointer_echo.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "ev/masaustu/desktop_session.h"
#include "ortak/result.h"

namespace bz::masaustu {

class ScreenCast : public virtual DesktopSession {
 public:
  void stream_watching(bool starts) { pointer_echo().stream_watching(starts); }
  void pointer_seen(std::size_t monitor, std::int32_t x, std::int32_t y) {
    pointer_echo().pointer_seen(monitor, x, y);
  }
  void stream_size_seen(std::size_t monitor, std::uint32_t width, std::uint32_t height) {
    pointer_echo().stream_size_seen(monitor, width, height);
  }
};

// The running session's screen cast, or that of a new one (the error text says why the screen
// cannot be shared); asked again once the layout changed.
using ScreenCastSource = std::function<Result<std::shared_ptr<ScreenCast>>()>;

}  // namespace bz::masaustu
