#include "ev/mod/worker_reports.h"

#include <utility>

namespace bz::mod {

void SessionWorkerReports::capture_figures(const cekirdek::CaptureFigures& figures) {
  auto status = session_->status.lock();
  status->kare = figures.kare;
  status->bit_kbps = figures.bit_kbps;
  status->cevirme_ms = figures.cevirme_ms;
  status->kodlama_ms = figures.kodlama_ms;
}

void SessionWorkerReports::capture_desktop(std::string_view name) {
  std::string text(name);
  session_->status.lock()->masaustu = std::move(text);
}

void SessionWorkerReports::sound_ended(std::string text) {
  session_->status.lock()->ses = std::move(text);
}

void SessionWorkerReports::microphone_packets(std::uint32_t count) {
  session_->status.lock()->mikrofon_paket = count;
}

void SessionWorkerReports::microphone_failed(std::string text) {
  session_->status.lock()->mikrofon_hata = std::move(text);
}

}  // namespace bz::mod
