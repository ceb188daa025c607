#include "ortak/x11_display.h"

#include <utility>

#include "ortak/locked.h"

namespace bz {
namespace {

Locked<std::optional<X11Display>>& named() {
  static Locked<std::optional<X11Display>> display;
  return display;
}

}  // namespace

void set_x11_display(std::optional<X11Display> display) { *named().lock() = std::move(display); }

std::optional<X11Display> x11_display() { return *named().lock(); }

}  // namespace bz
