#include "ev/cekirdek/capture_status.h"

#include <string>

namespace bz::cekirdek {

void report_capture_failure(CaptureFailureSlot& slot, std::string_view text) {
  std::string message(text);
  *slot.lock() = std::move(message);
}

}  // namespace bz::cekirdek
