#pragma once
// What the capture thread tells about itself. The session implements it (its status record's
// "kare", "bit_kbps", "cevirme_ms", "kodlama_ms" and "masaustu"); the thread knows nothing more of
// the session. Called on the capture thread only.

#include <cstdint>
#include <string_view>

namespace bz::cekirdek {

struct CaptureFigures {
  std::uint32_t kare = 0;      // frames encoded so far
  std::uint32_t bit_kbps = 0;  // applied bitrate / 1000
  float cevirme_ms = 0;        // conversion, running average
  float kodlama_ms = 0;        // encoding, running average
};

class CaptureReport {
 public:
  virtual ~CaptureReport() = default;
  // Every 30 frames.
  virtual void capture_figures(const CaptureFigures& figures) = 0;
  // The desktop the capture thread switched to.
  virtual void capture_desktop(std::string_view name) = 0;
};

}  // namespace bz::cekirdek
