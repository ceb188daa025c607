// bz-frame-counter: paints a test picture over the whole X screen ($DISPLAY) for the session
// benchmarks and the demo, until SIGINT or SIGTERM.
//
//   bz-frame-counter [--scene static|moving] [--counter LOG] [--period-ms N]
//
// The scene is a desktop-like picture; "moving" scrolls it diagonally below the counter band by a
// few pixels every period. --counter paints a frame counter (see pictures.h) every period, one
// higher each time, and writes "<value> <sent> <done>" to LOG: CLOCK_REALTIME in ms just before the
// paint is sent to the X server and once the server has carried it out. The picture changes
// somewhere between the two; a latency is measured from <sent>, because <done> is read only when
// this process runs again, which on a busy machine can be long after the screen changed. Prints
// one line once the first picture is on the screen.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pictures.h"
#include "stop_signals.h"
#include "x11_screen.h"

namespace {

using namespace bz::frame_counter;

constexpr std::string_view USAGE =
    "kullanım: bz-frame-counter [--scene static|moving] [--counter LOG] [--period-ms N]\n";
constexpr int STEP_X = 4;  // pixels the moving scene scrolls per period
constexpr int STEP_Y = 2;

struct Options {
  bool moving = false;
  std::string counter_log;
  long period_ms = 16;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i], value = argv[i + 1];
    if (name == "--scene" && (value == "static" || value == "moving")) {
      o.moving = value == "moving";
    } else if (name == "--counter" && !value.empty()) {
      o.counter_log = value;
    } else if (name == "--period-ms") {
      o.period_ms = std::strtol(argv[i + 1], nullptr, 10);
      if (o.period_ms < 1 || o.period_ms > 1000) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0) return std::nullopt;
  return o;
}

double realtime_ms() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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

  auto opened = X11Screen::open();
  if (!opened) {
    std::cerr << "bz-frame-counter: " << opened.error() << '\n';
    return 1;
  }
  X11Screen& screen = **opened;
  std::unique_ptr<std::FILE, CloseFile> log;
  if (!options->counter_log.empty()) {
    log.reset(std::fopen(options->counter_log.c_str(), "w"));
    if (!log) {
      std::cerr << "bz-frame-counter: " << options->counter_log << " açılamadı\n";
      return 1;
    }
  }

  const int scene_width = screen.width() + TILE, scene_height = screen.height() + TILE;
  screen.upload_scene(tiled_scene(scene_width, scene_height), scene_width, scene_height);
  screen.show_scene(0, 0, 0);
  const bool animated = options->moving || log;

  const long period_ns = options->period_ms * 1'000'000;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (std::uint32_t tick = 0;; ++tick) {
    if (options->moving && tick > 0) {
      const auto step = static_cast<int>(tick % TILE);
      screen.show_scene((step * STEP_X) % TILE, (step * STEP_Y) % TILE, COUNTER_BAND);
    }
    const auto value = static_cast<std::uint16_t>(tick);
    const double sent = realtime_ms();
    if (log)
      screen.put(counter_strip(value), COUNTER_LEFT, COUNTER_TOP, COUNTER_WIDTH, COUNTER_HEIGHT);
    if (!screen.sync()) {
      std::cerr << "bz-frame-counter: X bağlantısı koptu\n";
      return 1;
    }
    if (log) {
      std::fprintf(log.get(), "%u %.3f %.3f\n", static_cast<unsigned>(value), sent, realtime_ms());
      std::fflush(log.get());
    }
    if (tick == 0) {
      std::cout << "bz-frame-counter hazır: " << screen.width() << 'x' << screen.height()
                << std::endl;
    }

    timespec wait{};
    if (animated) {
      next.tv_nsec += period_ns;
      while (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long long left = (next.tv_sec - now.tv_sec) * 1'000'000'000LL + (next.tv_nsec - now.tv_nsec);
      if (left < 0) {
        next = now;  // fell behind: start the beat again from here instead of catching up
        left = 0;
      }
      wait = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    } else {
      wait = {3600, 0};
    }
    const int got = sigtimedwait(&stop_signals, nullptr, &wait);
    if (got > 0) return 0;
    if (got < 0 && errno != EAGAIN && errno != EINTR) return 1;
  }
}
