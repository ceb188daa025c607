#pragma once
// What the session hands the capture thread of one peer connection: the queue end for its frames,
// the connection's picture settings (borrowed: the session owns them) and the slots the thread
// fills for the session.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ev/baglanti/connection_settings.h"
#include "ev/cekirdek/capture_report.h"
#include "ev/cekirdek/capture_types.h"
#include "ev/cekirdek/h264_encoder.h"
#include "ortak/bounded_queue.h"
#include "ortak/locked.h"

namespace bz::cekirdek {

// One encoded H.264 access unit (Annex B), the bytes of one input frame.
using EncodedFrame = std::vector<std::uint8_t>;
using VideoFrameSender = QueueSender<EncodedFrame>;
using VideoFrameReceiver = QueueReceiver<EncodedFrame>;

inline constexpr std::size_t VIDEO_FRAME_QUEUE_CAPACITY = 4;

// `video_frame_queue`: the capture thread only tries to put; the session awaits frames.
inline std::pair<VideoFrameSender, VideoFrameReceiver> make_video_frame_queue() {
  return make_bounded_queue<EncodedFrame>(VIDEO_FRAME_QUEUE_CAPACITY);
}

using CursorSlot = Locked<std::optional<CursorState>>;
// The latest "ekranlar" message not yet sent; a newer one replaces it.
using ScreenListSlot = Locked<std::optional<std::string>>;
// Why the capture thread gave up, when it can say more than that the screen could not be
// captured; the session writes it into the connection log once the thread is gone.
using CaptureFailureSlot = Locked<std::optional<std::string>>;

struct CaptureHandles {
  VideoFrameSender frames;
  std::shared_ptr<std::atomic<bool>> stop;  // the connection's worker stop flag
  std::shared_ptr<CursorSlot> cursor;
  std::shared_ptr<CaptureReport> report;  // the session's side of the thread's figures
  // The thread writes only the capture area; it reads the rest.
  std::shared_ptr<baglanti::ConnectionSettings> settings;
  std::shared_ptr<ScreenListSlot> screen_list;
  // Set by the peer connection on a picture-loss request; the capture thread takes it and makes
  // the next frame an IDR.
  std::shared_ptr<std::atomic<bool>> key_frame_request;
  std::shared_ptr<CaptureFailureSlot> failure;
  // The session's keeper of a closed encoder's engine (none: every encoder opens its own).
  std::shared_ptr<EncoderKeeper> encoders;
};

// Every shared value at its starting value, for the given report and queue end.
CaptureHandles make_capture_handles(VideoFrameSender frames, std::shared_ptr<CaptureReport> report);

}  // namespace bz::cekirdek
