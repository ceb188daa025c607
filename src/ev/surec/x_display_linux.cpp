#include "ev/surec/x_display.h"
#include "ortak/process_mode.h"
#include "ortak/x11_display.h"

namespace bz::surec {

std::optional<XDisplayTarget> window_title_display() {
  if (!agent_mode()) return XDisplayTarget{};
  // The display the agent's X connections use: the console session's, named at the session's
  // start with its cookie; the agent's own environment when there is no console session.
  const std::optional<X11Display> named = x11_display();
  if (!named) return XDisplayTarget{};
  if (named->name.empty()) return std::nullopt;
  return XDisplayTarget{named->name, named->cookie};
}

}  // namespace bz::surec
