// bz-overlay-hold: shows one of the host's own overlay windows through the product's backends and
// keeps it until stdin closes or the process is ended, so a test can look at it from outside (the
// compositor's screen cast) and click through it.
//
//   bz-overlay-hold cizim W H   the drawing overlay over (0,0,W,H) with one red stroke across the
//                               middle (y = H/2, from x = W/4 to 3W/4)
//   bz-overlay-hold cubuk       the connection bar titled "Test bağlantısı"
//
// Writes "hazir" on stdout once the window is shown, "yok" and exits 1 when the window system
// refuses it.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string_view>

#include "ajan/bar_window.h"
#include "ev/cizim/overlay_raster.h"
#include "ev/cizim/overlay_window.h"
#include "ev/cizim/stroke.h"

namespace {

void say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Calls `service` every 15 ms until stdin reaches its end.
template <class Service>
void hold(Service service) {
  for (;;) {
    service();
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 15) > 0) {
      char buffer[64];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
    }
  }
}

int drawing(std::uint32_t width, std::uint32_t height) {
  const bz::baglanti::CaptureArea area{0, 0, width, height};
  std::unique_ptr<bz::cizim::OverlayWindow> window = bz::cizim::create_overlay_window(area);
  if (!window) {
    say("yok");
    return 1;
  }
  bz::cizim::Stroke stroke{.id = 1, .colour = 0, .points = {{0.25f, 0.5f}, {0.75f, 0.5f}}};
  const std::deque<bz::cizim::Stroke> strokes{stroke};
  window->paint(bz::cizim::rasterise(strokes, width, height));
  window->show();
  say("hazir");
  hold([&] { window->service(); });
  return 0;
}

int bar() {
  bz::ajan::BarWindowResult window = bz::ajan::create_bar_window("Test bağlantısı");
  if (!window) {
    say("yok");
    return 1;
  }
  say("hazir");
  hold([&] { (*window)->dispatch_events(); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "cizim" && argc == 4) {
    return drawing(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                   static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  }
  if (mode == "cubuk" && argc == 2) return bar();
  std::fprintf(stderr, "usage: bz-overlay-hold cizim W H | cubuk\n");
  return 2;
}
