#include "ev/cekirdek/capture_status.h"

#include <string>

namespace bz::cekirdek {

void set_capture_figures(mod::SupportSession& session, const CaptureFigures& figures) {
  auto status = session.status.lock();
  status->kare = figures.kare;
  status->bit_kbps = figures.bit_kbps;
  status->cevirme_ms = figures.cevirme_ms;
  status->kodlama_ms = figures.kodlama_ms;
}

void set_capture_desktop(mod::SupportSession& session, std::string_view name) {
  std::string text(name);
  session.status.lock()->masaustu = std::move(text);
}

void report_capture_failure(CaptureFailureSlot& slot, std::string_view text) {
  std::string message(text);
  *slot.lock() = std::move(message);
}

}  // namespace bz::cekirdek
