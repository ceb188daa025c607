#include "ev/cekirdek/capture_handles.h"

namespace bz::cekirdek {

CaptureHandles make_capture_handles(VideoFrameSender frames,
                                    std::shared_ptr<CaptureReport> report) {
  return CaptureHandles{
      .frames = std::move(frames),
      .stop = std::make_shared<std::atomic<bool>>(false),
      .cursor = std::make_shared<CursorSlot>(),
      .report = std::move(report),
      .area = std::make_shared<SharedCaptureArea>(),
      .selected_screen = std::make_shared<std::atomic<std::uint64_t>>(0),
      .screen_list = std::make_shared<ScreenListSlot>(),
      .target_bitrate = std::make_shared<std::atomic<std::uint32_t>>(INITIAL_TARGET_BITRATE),
      .picture_mode = std::make_shared<std::atomic<std::uint8_t>>(0),
      .key_frame_request = std::make_shared<std::atomic<bool>>(false),
      .failure = std::make_shared<CaptureFailureSlot>(),
  };
}

}  // namespace bz::cekirdek
