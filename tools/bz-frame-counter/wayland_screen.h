#pragma once
// A full-screen window of the Wayland compositor ($WAYLAND_DISPLAY), painted from shared-memory
// buffers: each sync() commits one whole picture, so a capture sees a paint all or nothing.

#include <memory>

#include "ortak/result.h"
#include "screen.h"

namespace bz::frame_counter {

class WaylandScreen final : public Screen {
 public:
  // Connects, asks for a full-screen window and waits (at most 5 s) for the compositor to give
  // it its size.
  static Result<std::unique_ptr<WaylandScreen>> open();
  ~WaylandScreen() override;
  WaylandScreen(const WaylandScreen&) = delete;
  WaylandScreen& operator=(const WaylandScreen&) = delete;

  int width() const override;
  int height() const override;
  void upload_scene(const Pixels& pixels, int width, int height) override;
  void show_scene(int source_x, int source_y, int top) override;
  void put(const Pixels& pixels, int x, int y, int width, int height) override;
  // Commits the picture and waits for the compositor's answer to a round trip.
  bool sync() override;
  // The compositor pings its windows and takes one that does not answer for hung.
  long long idle_sync_ns() const override { return 200'000'000LL; }

  struct State;

 private:
  explicit WaylandScreen(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace bz::frame_counter
