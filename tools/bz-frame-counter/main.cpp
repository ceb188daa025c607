// bz-frame-counter: paints a test picture over the whole X screen ($DISPLAY) for the session
// benchmarks and the demo, until SIGINT or SIGTERM. Without $DISPLAY, in a Wayland session
// ($WAYLAND_DISPLAY), it paints a full-screen window of the compositor instead.
//
//   bz-frame-counter [--scene static|moving|window] [--counter LOG] [--period-ms N]
//                    [--counter-gap-ms MIN-MAX]
//
// The scene is a desktop-like picture; "moving" scrolls it diagonally below the counter band by a
// few pixels every period; "window" scrolls only a 640 × 360 window of it in the middle of the
// screen (a video playing on a still desktop). --counter paints a frame counter (see pictures.h) every period, one
// higher each time, and writes "<value> <sent> <done>" to LOG: CLOCK_REALTIME in ms just before the
// paint is sent to the X server and once the server has carried it out. The picture changes
// somewhere between the two; a latency is measured from <sent>, because <done> is read only when
// this process runs again, which on a busy machine can be long after the screen changed. Prints
// one line once the first picture is on the screen. (On Wayland, "sent" is taken before the
// picture is committed and "done" once the compositor has answered a round trip after it.)
// --counter-gap-ms paints the counter at irregular moments instead, each gap drawn uniformly from
// MIN … MAX ms (a fixed seed, so runs are alike), while a moving scene keeps its own period: a
// single change at a random moment, like a keystroke, whose phase against any fixed capture beat
// is random.

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "pictures.h"
#include "screen.h"
#include "stop_signals.h"
#include "wayland_screen.h"
#include "x11_screen.h"

namespace {

using namespace bz::frame_counter;

constexpr std::string_view USAGE =
    "kullanım: bz-frame-counter [--scene static|moving|window] [--counter LOG] [--period-ms N]\n"
    "                           [--counter-gap-ms EN_AZ-EN_ÇOK]\n";
constexpr int STEP_X = 4;  // pixels the moving scene scrolls per period
constexpr int STEP_Y = 2;
constexpr int WINDOW_WIDTH = 640;  // the window scene's moving part, centred on the screen
constexpr int WINDOW_HEIGHT = 360;

struct Options {
  bool moving = false;  // the scene moves every period (all of it, or its window)
  bool window = false;
  std::string counter_log;
  long period_ms = 16;
  long gap_min_ms = 0;  // 0: the counter follows the period
  long gap_max_ms = 0;
};

std::optional<long> parse_ms(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 1000) return std::nullopt;
  return v;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i], value = argv[i + 1];
    if (name == "--scene" && (value == "static" || value == "moving" || value == "window")) {
      o.moving = value != "static";
      o.window = value == "window";
    } else if (name == "--counter" && !value.empty()) {
      o.counter_log = value;
    } else if (name == "--period-ms") {
      const auto v = parse_ms(value);
      if (!v) return std::nullopt;
      o.period_ms = *v;
    } else if (name == "--counter-gap-ms") {
      const auto dash = value.find('-');
      if (dash == std::string_view::npos) return std::nullopt;
      const auto low = parse_ms(value.substr(0, dash)), high = parse_ms(value.substr(dash + 1));
      if (!low || !high || *low > *high) return std::nullopt;
      o.gap_min_ms = *low;
      o.gap_max_ms = *high;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0) return std::nullopt;
  return o;
}

long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// The next moment of a beat: one step on from the last, or from now when that is already past.
long long next_due(long long last, long long step, long long now) {
  const long long next = last + step;
  return next < now ? now : next;
}

double realtime_ms() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bz::Result<std::unique_ptr<Screen>> open_screen() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == '\0') && wayland != nullptr && *wayland != '\0') {
    auto opened = WaylandScreen::open();
    if (!opened) return bz::fail(opened.error());
    return std::unique_ptr<Screen>(std::move(*opened));
  }
  auto opened = X11Screen::open();
  if (!opened) return bz::fail(opened.error());
  return std::unique_ptr<Screen>(std::move(*opened));
}

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << USAGE;
    return 2;
  }
  // Blocked so that only the wait below takes them, between two paints.
  const sigset_t stop_signals = bz::tools::block_stop_signals();

  auto opened = open_screen();
  if (!opened) {
    std::cerr << "bz-frame-counter: " << opened.error() << '\n';
    return 1;
  }
  Screen& screen = **opened;
  std::unique_ptr<std::FILE, CloseFile> log;
  if (!options->counter_log.empty()) {
    log.reset(std::fopen(options->counter_log.c_str(), "w"));
    if (!log) {
      std::cerr << "bz-frame-counter: " << options->counter_log << " açılamadı\n";
      return 1;
    }
  }

  const int scene_width = screen.width() + TILE, scene_height = screen.height() + TILE;
  const Pixels scene = tiled_scene(scene_width, scene_height);
  screen.upload_scene(scene, scene_width, scene_height);
  screen.show_scene(0, 0, 0);
  const int window_width = std::min(WINDOW_WIDTH, screen.width());
  const int window_height = std::min(WINDOW_HEIGHT, screen.height() - COUNTER_BAND);
  const int window_left = (screen.width() - window_width) / 2;
  const int window_top = std::max(COUNTER_BAND, (screen.height() - window_height) / 2);
  Pixels window(static_cast<std::size_t>(std::max(0, window_width)) * std::max(0, window_height));

  // Two beats on the monotonic clock: the moving scene's period and the counter's (the same
  // period, or irregular gaps). Each fires when due; one that fell behind starts again from now
  // instead of catching up.
  const long long period_ns = options->period_ms * 1'000'000LL;
  const bool irregular = options->gap_min_ms > 0;
  std::mt19937 random(29);
  std::uniform_int_distribution<long long> gap_ns(options->gap_min_ms * 1'000'000LL,
                                                  options->gap_max_ms * 1'000'000LL);
  const long long start = monotonic_ns();
  long long scene_due = start, counter_due = start;
  std::uint32_t tick = 0, value = 0;
  for (bool first = true;; first = false) {
    const long long now = monotonic_ns();
    const bool scene_now = first || (options->moving && now >= scene_due);
    const bool counter_now = log && (first || now >= counter_due);
    if (options->moving && scene_now && !first) {
      ++tick;
      const auto step = static_cast<int>(tick % TILE);
      const int dx = (step * STEP_X) % TILE, dy = (step * STEP_Y) % TILE;
      if (options->window) {
        if (!window.empty()) {
          for (int y = 0; y < window_height; ++y) {
            const std::uint32_t* from =
                scene.data() + static_cast<std::size_t>(window_top + dy + y) * scene_width +
                window_left + dx;
            std::copy(from, from + window_width, window.begin() + std::size_t(y) * window_width);
          }
          screen.put(window, window_left, window_top, window_width, window_height);
        }
      } else {
        screen.show_scene(dx, dy, COUNTER_BAND);
      }
    }
    const double sent = realtime_ms();
    if (counter_now) {
      screen.put(counter_strip(static_cast<std::uint16_t>(value)), COUNTER_LEFT, COUNTER_TOP,
                 COUNTER_WIDTH, COUNTER_HEIGHT);
    }
    if (!screen.sync()) {
      std::cerr << "bz-frame-counter: ekran bağlantısı koptu\n";
      return 1;
    }
    if (counter_now) {
      std::fprintf(log.get(), "%u %.3f %.3f\n", static_cast<unsigned>(value & 0xffff), sent,
                   realtime_ms());
      std::fflush(log.get());
      ++value;
    }
    if (first) {
      std::cout << "bz-frame-counter hazır: " << screen.width() << 'x' << screen.height()
                << std::endl;
    }

    const long long after = monotonic_ns();
    if (scene_now) scene_due = next_due(scene_due, period_ns, after);
    if (counter_now) {
      counter_due = next_due(counter_due, irregular ? gap_ns(random) : period_ns, after);
    }
    long long wake = -1;  // none: nothing moves, the picture stays until the end
    if (options->moving) wake = scene_due;
    if (log) wake = wake < 0 ? counter_due : std::min(wake, counter_due);
    long long left = wake < 0 ? 3600'000'000'000LL : std::max(0LL, wake - after);
    if (screen.idle_sync_ns() >= 0) left = std::min(left, screen.idle_sync_ns());
    const timespec wait{static_cast<time_t>(left / 1'000'000'000),
                        static_cast<long>(left % 1'000'000'000)};
    const int got = sigtimedwait(&stop_signals, nullptr, &wait);
    if (got > 0) return 0;
    if (got < 0 && errno != EAGAIN && errno != EINTR) return 1;
  }
}
