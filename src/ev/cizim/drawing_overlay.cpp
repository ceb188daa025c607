#include "ev/cizim/drawing_overlay.h"

#include <utility>

#include "ortak/detached_thread.h"

namespace bz::cizim {
namespace {

baglanti::CaptureArea copy_area(baglanti::SharedCaptureArea& area) { return *area.lock(); }

void drain(DrawingReceiver& commands) {
  while (commands.receive()) {
  }
}

}  // namespace

void run_drawing_overlay(DrawingReceiver commands,
                         std::shared_ptr<baglanti::SharedCaptureArea> area,
                         OverlayWindowFactory make_window, StrokeStore& store) {
  store.clear();
  baglanti::CaptureArea placed = copy_area(*area);
  std::unique_ptr<OverlayWindow> window = make_window(placed);
  if (!window) {
    drain(commands);
    return;
  }
  bool visible = false;
  for (;;) {
    window->service();
    DrawingCommand command = ClearDrawing{};
    auto status = commands.receive_for(OVERLAY_PASS, command);
    if (status == DrawingReceiver::Status::CLOSED) break;
    const bool changed = status == DrawingReceiver::Status::ITEM;
    while (status == DrawingReceiver::Status::ITEM) {
      store.apply(std::move(command));
      status = commands.try_receive(command);
    }
    const baglanti::CaptureArea now = copy_area(*area);
    const bool moved = now != placed;
    if (moved) {
      window->move_to(now);
      placed = now;
    }
    if (!changed && !moved) continue;
    if (store.count() > 0) {
      // Painted before it is shown, so the window never shows a stale picture.
      store.visit([&](const std::deque<Stroke>& strokes) {
        window->paint(rasterise(strokes, placed.width, placed.height));
      });
      if (!visible) window->show();
      visible = true;
    } else if (visible) {
      window->hide();
      visible = false;
    }
    // A close that came right behind the last commands ends the loop on the next pass.
  }
  window.reset();
  store.clear();
}

void drawing_overlay_thread(DrawingReceiver commands,
                            std::shared_ptr<baglanti::SharedCaptureArea> area) {
  run_drawing_overlay(std::move(commands), std::move(area), create_overlay_window,
                      stroke_store());
}

void start_drawing_overlay(DrawingReceiver commands,
                           std::shared_ptr<baglanti::SharedCaptureArea> area) {
  start_detached_thread("Çizim iş parçacığı", drawing_overlay_thread, std::move(commands),
                        std::move(area));
}

}  // namespace bz::cizim
