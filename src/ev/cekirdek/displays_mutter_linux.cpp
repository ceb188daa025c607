// The display system of a Wayland session: the monitors and streams of the shared remote-desktop
// session's screen cast, a PipeWire reader per opened monitor, and the cursor from the streams'
// metadata moved into layout pixels, its shape recognised among the cursor theme's images.

#include <iostream>
#include <memory>
#include <mutex>
#include <utility>

#include "ev/cekirdek/cursor_bitmap_match.h"
#include "ev/cekirdek/displays.h"
#include "ev/cekirdek/pipewire_frames.h"
#include "ev/masaustu/screen_cast.h"

namespace bz::cekirdek {
namespace {

using masaustu::RemoteMonitor;
using masaustu::ScreenCast;
using masaustu::ScreenCastSource;

// The cursor as the last stream that had it on its monitor said; written on the streams' loop
// threads, read by the capture thread.
class SharedCursor {
 public:
  void update(const ScreenEntry& screen, const StreamCursor& c) {
    // The compositor sends the sprite only when it changes: its name is worked out then and kept.
    std::optional<std::string> shape;
    if (c.shape_known) shape = c.image ? theme_cursor_shapes().match(*c.image) : "default";
    // The stream counts its own pixels, which a scaled monitor has more of than layout pixels.
    const std::uint32_t stream_w = c.stream_width != 0 ? c.stream_width : screen.width;
    const std::uint32_t stream_h = c.stream_height != 0 ? c.stream_height : screen.height;
    std::lock_guard lock(mutex_);
    const bool inside = c.x >= 0 && c.y >= 0 && static_cast<std::uint32_t>(c.x) < stream_w &&
                        static_cast<std::uint32_t>(c.y) < stream_h;
    if (!inside) {
      // Another monitor has it, or nobody: only its last holder may say it left.
      if (owner_ == screen.name) sample_.reset();
      return;
    }
    owner_ = screen.name;
    if (!sample_) sample_.emplace();
    sample_->x = screen.left + static_cast<std::int32_t>(std::int64_t{c.x} * screen.width / stream_w);
    sample_->y =
        screen.top + static_cast<std::int32_t>(std::int64_t{c.y} * screen.height / stream_h);
    if (c.shape_known) showing_ = c.showing;
    if (shape) shape_ = std::move(*shape);
    sample_->showing = showing_;
    sample_->shape = shape_;
  }
  std::optional<CursorSample> read() {
    std::lock_guard lock(mutex_);
    return sample_;
  }

 private:
  std::mutex mutex_;
  std::optional<CursorSample> sample_;
  std::string owner_;
  bool showing_ = true;
  std::string shape_ = "default";  // the CSS name of the last sprite a stream sent
};

class MutterGrabber final : public ScreenGrabber {
 public:
  MutterGrabber(std::shared_ptr<ScreenCast> session, const RemoteMonitor& monitor,
                std::unique_ptr<PipeWireFrames> frames)
      : session_(std::move(session)),
        screen_(monitor.screen),
        stream_width_(monitor.stream_width != 0 ? monitor.stream_width : monitor.screen.width),
        stream_height_(monitor.stream_height != 0 ? monitor.stream_height : monitor.screen.height),
        frames_(std::move(frames)) {}
  // Its stream was counted as watching the cursor before it opened.
  ~MutterGrabber() override {
    frames_.reset();  // its callbacks end here
    session_->stream_watching(false);
  }
  MutterGrabber(const MutterGrabber&) = delete;
  MutterGrabber& operator=(const MutterGrabber&) = delete;

  baglanti::CaptureArea rectangle() const override {
    return {screen_.left, screen_.top, screen_.width, screen_.height};
  }
  // The stream's negotiated size (the monitor's own pixels), not its layout rectangle's.
  FrameSize picture_size() const override {
    const FrameSize negotiated = frames_->size();
    if (!negotiated.empty()) return negotiated;
    return {stream_width_, stream_height_};
  }

  // A changed layout ends the grab: the capture sets up again with the new session's monitors.
  FrameResult acquire_frame(Picture& picture, std::chrono::milliseconds timeout) override {
    if (session_->ended() || session_->layout_changed()) return FrameResult::ERROR;
    return frames_->next_frame(picture, timeout);
  }

  // The compositor sends a frame only when the monitor's picture changed: one waiting is a change.
  bool wait_for_change(std::chrono::milliseconds timeout) override {
    return session_->ended() || frames_->wait_for_frame(timeout);
  }

 private:
  std::shared_ptr<ScreenCast> session_;
  ScreenEntry screen_;
  std::uint32_t stream_width_;  // what the stream was expected to carry
  std::uint32_t stream_height_;
  std::unique_ptr<PipeWireFrames> frames_;
};

class MutterDisplays final : public Displays {
 public:
  MutterDisplays(ScreenCastSource source, std::shared_ptr<ScreenCast> session,
                 std::shared_ptr<SharedCursor> cursor)
      : source_(std::move(source)), session_(std::move(session)), cursor_(std::move(cursor)) {}

  // Monitors added, removed or moved since the session started: a new session records the new
  // layout. The old one stops when the last grabber and the input sink have let it go.
  std::vector<ScreenEntry> list_screens() override {
    if (session_->layout_changed()) {
      if (auto fresh = source_()) {
        session_ = std::move(*fresh);
      } else {
        std::cerr << "cekirdek: " << fresh.error() << std::endl;
      }
    }
    std::vector<ScreenEntry> out;
    for (const RemoteMonitor& m : session_->monitors()) out.push_back(m.screen);
    return out;
  }

  Result<std::unique_ptr<ScreenGrabber>> open_output(const ScreenEntry& screen) override {
    if (auto why = session_->ended()) return fail(*why);
    const auto& monitors = session_->monitors();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const RemoteMonitor& m = monitors[i];
      if (m.screen != screen) continue;
      // The session is held by the grabber, which outlives its stream's callbacks.
      session_->stream_watching(true);
      auto frames = open_pipewire_frames(
          m.pipewire_node, [cursor = cursor_, s = m.screen, session = session_.get(),
                            i](const StreamCursor& c) {
            cursor->update(s, c);
            session->stream_size_seen(i, c.stream_width, c.stream_height);
            session->pointer_seen(i, c.x, c.y);
          },
          session_->pipewire_remote());
      if (!frames) {
        session_->stream_watching(false);
        if (frames.error() == TEXT_NO_PIPEWIRE) no_pipewire_ = true;
        return Error{frames.error()};
      }
      const FrameSize negotiated = (*frames)->size();
      session_->stream_size_seen(i, negotiated.width, negotiated.height);
      return std::unique_ptr<ScreenGrabber>(
          std::make_unique<MutterGrabber>(session_, m, std::move(*frames)));
    }
    return fail("Ekran artık yok.");
  }

  Result<std::unique_ptr<ScreenGrabber>> open_primary() override {
    return fail("Masaüstü oturumu hiçbir ekran bildirmedi.");
  }

  std::optional<std::string> ended() override {
    if (no_pipewire_) return std::string(TEXT_NO_PIPEWIRE);
    return session_->ended();
  }

 private:
  ScreenCastSource source_;
  std::shared_ptr<ScreenCast> session_;
  bool no_pipewire_ = false;  // this user's PipeWire daemon could not be reached
  std::shared_ptr<SharedCursor> cursor_;
};

class MutterCursor final : public CursorReader {
 public:
  explicit MutterCursor(std::shared_ptr<SharedCursor> cursor) : cursor_(std::move(cursor)) {}
  std::optional<CursorSample> read_cursor() override { return cursor_->read(); }

 private:
  std::shared_ptr<SharedCursor> cursor_;
};

}  // namespace

Result<CaptureBackend> open_mutter_capture_backend(ScreenCastSource source) {
  auto session = source();
  if (!session) return Error{session.error()};
  theme_cursor_shapes();  // loaded now rather than on a stream's thread at the first sprite
  auto cursor = std::make_shared<SharedCursor>();
  return CaptureBackend{
      std::make_unique<MutterDisplays>(std::move(source), std::move(*session), cursor),
      std::make_unique<MutterCursor>(cursor)};
}

}  // namespace bz::cekirdek
