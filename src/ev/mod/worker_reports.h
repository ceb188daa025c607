#pragma once
// The session's side of its workers' reports: the capture thread, the system audio thread and
// the microphone playback each report through a small interface of their own, which this writes
// into the session's status record, taking and releasing the status lock once per report.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ev/cekirdek/capture_report.h"
#include "ev/mikrofon/microphone_report.h"
#include "ev/mod/support_session.h"
#include "ev/ses/sound_report.h"

namespace bz::mod {

class SessionWorkerReports final : public cekirdek::CaptureReport,
                                   public ses::SoundReport,
                                   public mikrofon::MicrophoneReport {
 public:
  explicit SessionWorkerReports(std::shared_ptr<SupportSession> session)
      : session_(std::move(session)) {}

  void capture_figures(const cekirdek::CaptureFigures& figures) override;
  void capture_desktop(std::string_view name) override;
  void sound_ended(std::string text) override;
  void microphone_packets(std::uint32_t count) override;
  void microphone_failed(std::string text) override;

 private:
  std::shared_ptr<SupportSession> session_;
};

}  // namespace bz::mod
