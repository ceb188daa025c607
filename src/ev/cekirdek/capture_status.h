#pragma once
// The capture thread's entries in the session's status record. Each takes and releases the
// status lock once.

#include <cstdint>
#include <string_view>

#include "ev/cekirdek/capture_handles.h"
#include "ev/mod/support_session.h"

namespace bz::cekirdek {

struct CaptureFigures {
  std::uint32_t kare = 0;      // frames encoded so far
  std::uint32_t bit_kbps = 0;  // applied bitrate / 1000
  float cevirme_ms = 0;        // conversion, running average
  float kodlama_ms = 0;        // encoding, running average
};

void set_capture_figures(mod::SupportSession& session, const CaptureFigures& figures);

// "masaustu": the desktop the capture thread switched to.
void set_capture_desktop(mod::SupportSession& session, std::string_view name);

// Why the capture thread gives up (it ends right after), so the technician and the user are told
// more than that the screen could not be captured: the session logs it in the connection log.
void report_capture_failure(CaptureFailureSlot& slot, std::string_view text);

}  // namespace bz::cekirdek
