#include "ev/cizim/drawing_overlay.h"

#include <utility>

#include "ortak/detached_thread.h"

namespace bz::cizim {

void drawing_overlay_thread(DrawingReceiver commands,
                            std::shared_ptr<cekirdek::SharedCaptureArea> /*area*/) {
  for (;;) {
    if (!commands.receive()) return;
  }
}

void start_drawing_overlay(DrawingReceiver commands,
                           std::shared_ptr<cekirdek::SharedCaptureArea> area) {
  start_detached_thread("Çizim iş parçacığı", drawing_overlay_thread, std::move(commands),
                        std::move(area));
}

}  // namespace bz::cizim
