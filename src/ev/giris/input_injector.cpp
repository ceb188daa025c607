// The input thread: one per "giris" channel, from the channel's start until the control channel
// drops its sending end.

#include "ev/giris/input_injector.h"

#include <iostream>

#include "ev/giris/input_injection.h"
#include "ev/giris/input_sink.h"
#include "ev/masaustu/input_desktop.h"
#include "ortak/clock.h"
#include "ortak/detached_thread.h"

namespace bz::giris {
namespace {

// Stands in when the display cannot take input, so the channel is still drained and admission
// still runs; the reason has been written once.
class DroppingSink final : public InputSink {
 public:
  void inject(const InputEvent&) override {}
};

}  // namespace

void input_injector(InputReceiver payloads, std::shared_ptr<baglanti::SharedCaptureArea> area) {
  std::unique_ptr<InputSink> sink;
  if (auto opened = open_system_input_sink()) {
    sink = std::move(*opened);
  } else {
    std::cerr << "giris: " << opened.error() << " Uzak fare ve klavye bu bağlantıda çalışmayacak."
              << std::endl;
    sink = std::make_unique<DroppingSink>();
  }
  const auto desktop = masaustu::system_input_desktop();
  InputInjection injection(*sink, *desktop, std::move(area), program_clock());
  for (;;) {
    auto payload = payloads.receive();
    if (!payload) break;
    injection.handle(*payload);
  }
  injection.release_held();
}

void start_input_injector(InputReceiver payloads,
                          std::shared_ptr<baglanti::SharedCaptureArea> area) {
  start_detached_thread("Girdi iş parçacığı", input_injector, std::move(payloads), std::move(area));
}

}  // namespace bz::giris
