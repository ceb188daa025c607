#include "ev/cekirdek/capture_handles.h"

namespace bz::cekirdek {

CaptureHandles make_capture_handles(VideoFrameSender frames,
                                    std::shared_ptr<CaptureReport> report) {
  return CaptureHandles{
      .frames = std::move(frames),
      .stop = std::make_shared<std::atomic<bool>>(false),
      .cursor = std::make_shared<CursorSlot>(),
      .report = std::move(report),
      .settings = std::make_shared<baglanti::ConnectionSettings>(),
      .screen_list = std::make_shared<ScreenListSlot>(),
      .key_frame_request = std::make_shared<std::atomic<bool>>(false),
      .failure = std::make_shared<CaptureFailureSlot>(),
      .encoders = nullptr,
  };
}

}  // namespace bz::cekirdek
