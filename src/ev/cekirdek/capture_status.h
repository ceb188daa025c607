#pragma once
// The capture thread's failure text for the session.

#include <string_view>

#include "ev/cekirdek/capture_handles.h"

namespace bz::cekirdek {

// Why the capture thread gives up (it ends right after), so the technician and the user are told
// more than that the screen could not be captured: the session logs it in the connection log.
void report_capture_failure(CaptureFailureSlot& slot, std::string_view text);

}  // namespace bz::cekirdek
