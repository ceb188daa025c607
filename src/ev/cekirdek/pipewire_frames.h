#pragma once
// The frames of one PipeWire video node (a compositor's screen-cast stream), read with
// libpipewire on a loop thread of its own. Buffers are shared memory mapped into this process; the
// newest one is copied into the picture at the grab and given back at once: the stream frees its
// buffers and unmaps them whenever the compositor changes its format (a new monitor layout) or
// ends it, so a picture lent from one could vanish while the capture still reads it. The cursor
// arrives beside the frames as metadata. Linux only (pipewire_frames_linux.cpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ev/cekirdek/capture_types.h"
#include "ev/cekirdek/cursor_bitmap_match.h"
#include "ev/cekirdek/displays.h"
#include "ev/cekirdek/nv12.h"
#include "ortak/result.h"
#include "ortak/unique_fd.h"

namespace bz::cekirdek {

// The cursor as one stream sees it: position in the stream's pixels; `showing` false for an
// empty sprite. Called on the stream's loop thread, only when the stream says something new.
struct StreamCursor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t stream_width = 0;  // the stream's negotiated picture size, 0 while none is
  std::uint32_t stream_height = 0;
  bool showing = true;
  bool shape_known = false;  // whether this sample said anything of the sprite
  // The sprite when this sample brought a new one that shows (the compositor sends it only when
  // it changes), in a pixel format this reader knows.
  std::optional<CursorImage> image;
};
using StreamCursorCallback = std::function<void(const StreamCursor&)>;

class PipeWireFrames {
 public:
  virtual ~PipeWireFrames() = default;
  // NEW_FRAME: `picture` holds the newest frame (its own pixels). NO_NEW_FRAME: nothing came
  // within `timeout` (the picture is left alone).
  // ERROR: the stream has ended or failed.
  virtual FrameResult next_frame(Picture& picture, std::chrono::milliseconds timeout) = 0;
  // Waits up to `timeout` for a frame newer than the last one taken (or the stream's end): true
  // as soon as there is one, so that the next next_frame returns at once.
  virtual bool wait_for_frame(std::chrono::milliseconds timeout) = 0;
  // The negotiated picture size (the stream's own pixels), 0 × 0 before the format is known.
  virtual FrameSize size() = 0;
};

// Why a stream cannot be read when this user's PipeWire daemon itself cannot be reached (its
// socket is looked for in XDG_RUNTIME_DIR, the desktop session's runtime folder): no later try
// will do better, so the capture ends with it at once.
inline constexpr std::string_view TEXT_NO_PIPEWIRE =
    "Ekran paylaşılamadı: ekran görüntüsünü taşıyan PipeWire hizmetine bağlanılamadı (program, "
    "masaüstü oturumunun çalışma klasöründen (XDG_RUNTIME_DIR) başka bir klasörle başlatılmış "
    "olabilir).";

// Connects to the node of this user's PipeWire daemon, or of the connection `remote` when one is
// given (the desktop portal's); waits at most 5 s for the format.
Result<std::unique_ptr<PipeWireFrames>> open_pipewire_frames(std::uint32_t node,
                                                              StreamCursorCallback on_cursor,
                                                              UniqueFd remote = {});

}  // namespace bz::cekirdek
