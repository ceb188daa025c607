#include "ev/cizim/drawing_overlay.h"

#include <system_error>
#include <thread>
#include <utility>

#include "ortak/fatal.h"

namespace bz::cizim {

void drawing_overlay_thread(DrawingReceiver commands,
                            std::shared_ptr<cekirdek::SharedCaptureArea> /*area*/) {
  for (;;) {
    if (!commands.receive()) return;
  }
}

void start_drawing_overlay(DrawingReceiver commands,
                           std::shared_ptr<cekirdek::SharedCaptureArea> area) {
  try {
    std::thread(drawing_overlay_thread, std::move(commands), std::move(area)).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("Çizim iş parçacığı başlatılamadı: ") + e.what());
  }
}

}  // namespace bz::cizim
