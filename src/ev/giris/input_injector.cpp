// The input thread: one per "giris" channel, from the channel's start until the control channel
// drops its sending end.

#include "ev/giris/input_injector.h"

#include <iostream>
#include <string>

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

void take(InputInjection& injection, const std::string& item) {
  if (item == LET_GO_OF_HELD) {
    injection.release_held();
  } else {
    injection.handle(item);
  }
}

}  // namespace

void run_input_injection(InputReceiver& payloads, InputInjection& injection, const Clock& clock) {
  std::string payload;
  for (;;) {
    const auto release = injection.next_release();
    if (!release) {
      auto next = payloads.receive();
      if (!next) return;
      take(injection, *next);
      continue;
    }
    const Duration left = *release - clock.now();
    if (left <= Duration::zero()) {
      injection.release_due();
      continue;
    }
    switch (payloads.receive_for(clock.real_span(left), payload)) {
      case InputReceiver::Status::ITEM:
        take(injection, payload);
        break;
      case InputReceiver::Status::TIMED_OUT:
        injection.release_due();
        break;
      case InputReceiver::Status::CLOSED:
        return;
    }
  }
}

void input_injector(InputReceiver payloads, std::shared_ptr<baglanti::SharedCaptureArea> area,
                    InputSinkOpener open_sink) {
  std::unique_ptr<InputSink> sink;
  if (auto opened = open_sink()) {
    sink = std::move(*opened);
  } else {
    std::cerr << "giris: " << opened.error() << " Uzak fare ve klavye bu bağlantıda çalışmayacak."
              << std::endl;
    sink = std::make_unique<DroppingSink>();
  }
  const auto desktop = masaustu::system_input_desktop();
  const Clock& clock = program_clock();
  InputInjection injection(*sink, *desktop, std::move(area), clock);
  run_input_injection(payloads, injection, clock);
  injection.release_held();
}

void start_input_injector(InputReceiver payloads, std::shared_ptr<baglanti::SharedCaptureArea> area,
                          InputSinkOpener open_sink) {
  start_detached_thread("Girdi iş parçacığı", input_injector, std::move(payloads), std::move(area),
                        std::move(open_sink));
}

}  // namespace bz::giris
