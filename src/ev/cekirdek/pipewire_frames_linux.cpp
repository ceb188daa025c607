// One PipeWire video node read with libpipewire on a pw_thread_loop. The process callback keeps
// only the newest buffer (older ones go straight back); the grabbing thread copies it out under the
// loop's lock, where PipeWire cannot free it, and gives it back, so at most one buffer is out of
// the compositor's pool at a time.

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>

#include "ev/cekirdek/pipewire_frames.h"

namespace bz::cekirdek {
namespace {

using namespace std::chrono_literals;

constexpr auto CONNECT_WAIT = 5s;
constexpr auto FIRST_FRAME_WAIT = 1s;
// A quarter of the streams of an idle machine came without their first frame, nearly two fifths
// on a loaded one, each connection alike: four tries left a two-monitor test's canvas half black
// about once in 50 runs when twelve ran at once.
constexpr int FIRST_FRAME_ATTEMPTS = 10;
constexpr std::uint32_t CURSOR_BITMAP_MAX = 384;

std::size_t cursor_meta_size(std::uint32_t w, std::uint32_t h) {
  return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t{w} * h * 4;
}

void init_pipewire_once() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

class PipeWireFramesLinux final : public PipeWireFrames {
 public:
  PipeWireFramesLinux(StreamCursorCallback on_cursor, UniqueFd remote)
      : on_cursor_(std::move(on_cursor)), remote_(std::move(remote)) {}

  Result<void> open(std::uint32_t node) {
    init_pipewire_once();
    loop_ = pw_thread_loop_new("bz-pipewire", nullptr);
    if (!loop_) return fail("PipeWire döngüsü kurulamadı.");
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_) return fail("PipeWire bağlamı kurulamadı.");
    if (pw_thread_loop_start(loop_) < 0) return fail("PipeWire döngüsü başlatılamadı.");

    // A new stream's first frame is the screen as it is then, and on a still screen nothing
    // follows it. The compositor (GNOME 43) starts a stream without that frame at times (only
    // its cursor then arrives), which left the technician a black picture until something moved:
    // such a stream is connected again until the frame comes, and taken as it is after ten tries.
    for (int attempt = 1;; ++attempt) {
      pw_thread_loop_lock(loop_);
      Result<void> connected = connect(node);
      pw_thread_loop_unlock(loop_);
      if (!connected) return connected;

      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, CONNECT_WAIT, [&] { return streaming_ || failed_; }) ||
          failed_) {
        return fail("Ekran görüntüsü akışına (PipeWire) bağlanılamadı.");
      }
      if (changed_.wait_for(lock, FIRST_FRAME_WAIT, [&] { return latest_ != nullptr || failed_; }) ||
          attempt == FIRST_FRAME_ATTEMPTS) {
        return {};
      }
      lock.unlock();
      std::cerr << "cekirdek: ekran akışı ilk karesini vermedi, yeniden bağlanılıyor" << std::endl;
      pw_thread_loop_lock(loop_);
      close_stream();
      pw_thread_loop_unlock(loop_);
      lock.lock();
      streaming_ = false;
    }
  }

  ~PipeWireFramesLinux() override {
    if (loop_) {
      // The stream ends while its loop runs: a stopped loop lets PipeWire's data thread call
      // the stream's callbacks in place, beside this thread.
      pw_thread_loop_lock(loop_);
      if (stream_) close_stream();
      pw_thread_loop_unlock(loop_);
      pw_thread_loop_stop(loop_);
    }
    // The loop is stopped: everything below is this thread's alone now.
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
  }

  FrameSize size() override {
    std::lock_guard lock(mutex_);
    return {width_, height_};
  }

  bool wait_for_frame(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return latest_ != nullptr || failed_; });
  }

  FrameResult next_frame(Picture& picture, std::chrono::milliseconds timeout) override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, timeout, [&] { return latest_ != nullptr || failed_; });
      if (failed_) return FrameResult::ERROR;
      if (latest_ == nullptr) return FrameResult::NO_NEW_FRAME;
    }
    pw_thread_loop_lock(loop_);
    pw_buffer* taken = nullptr;
    std::uint32_t w = 0, h = 0;
    {
      std::lock_guard lock(mutex_);
      w = width_;
      h = height_;
      taken = std::exchange(latest_, nullptr);
    }
    FrameResult result = FrameResult::NO_NEW_FRAME;
    if (taken != nullptr) {
      result = copy(taken, w, h, picture);
      pw_stream_queue_buffer(stream_, taken);
    }
    pw_thread_loop_unlock(loop_);
    return result;
  }

 private:
  Result<void> connect(std::uint32_t node) {
    if (!core_) {
      // PipeWire takes the portal's descriptor over, on success or not.
      const bool own_daemon = !remote_.valid();
      core_ = remote_.valid() ? pw_context_connect_fd(context_, remote_.release(), nullptr, 0)
                              : pw_context_connect(context_, nullptr, 0);
      if (!core_ && !own_daemon) return fail("PipeWire hizmetine bağlanılamadı.");
      if (!core_) {
        const int error = errno;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* remote = std::getenv("PIPEWIRE_REMOTE");
        std::cerr << "cekirdek: PipeWire hizmetine bağlanılamadı ("
                  << (remote ? remote : "pipewire-0") << ", XDG_RUNTIME_DIR="
                  << (runtime ? runtime : "") << "): " << std::strerror(error) << std::endl;
        return fail(std::string(TEXT_NO_PIPEWIRE));
      }
      // PipeWire's macro compares the table's unsigned version with a signed literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
      pw_core_add_listener(core_, &core_listener_, &CORE_EVENTS, this);
#pragma GCC diagnostic pop
    }
    stream_ = pw_stream_new(core_, "bz-ekran",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                              "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream_) return fail("PipeWire akışı kurulamadı.");
    stream_listener_ = {};
    pw_stream_add_listener(stream_, &stream_listener_, &STREAM_EVENTS, this);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle def_size{1280, 720}, min_size{1, 1}, max_size{16384, 16384};
    const spa_fraction def_rate{30, 1}, min_rate{0, 1}, max_rate{1000, 1};
    // No modifiers offered: the compositor then shares plain memory the CPU reads at once.
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&def_size, &min_size, &max_size),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&def_rate, &min_rate, &max_rate)));
    const int r = pw_stream_connect(
        stream_, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 1);
    if (r < 0) return fail("PipeWire akışına bağlanılamadı.");
    return {};
  }

  // The buffer this side holds goes back before the stream ends: the compositor does not take
  // back those a departing reader kept, and after a dozen or so reconnections it had none left
  // to record into, so a new stream of the same monitor never got a picture.
  // Called with the loop locked; the stream's end is no failure.
  void close_stream() {
    spa_hook_remove(&stream_listener_);
    if (pw_buffer* b = std::exchange(latest_, nullptr)) pw_stream_queue_buffer(stream_, b);
    pw_stream_destroy(std::exchange(stream_, nullptr));
  }

  // The picture of a buffer, copied (whole when its rows are tight, else row by row). Called with
  // the loop locked.
  static FrameResult copy(const pw_buffer* b, std::uint32_t w, std::uint32_t h, Picture& picture) {
    const spa_data& d = b->buffer->datas[0];
    if (w == 0 || h == 0) return FrameResult::ERROR;
    const std::size_t row = std::size_t{w} * 4;
    const std::uint32_t offset = d.chunk->offset % (d.maxsize == 0 ? 1 : d.maxsize);
    const std::int32_t stride = d.chunk->stride == 0 ? static_cast<std::int32_t>(row) : d.chunk->stride;
    if (d.data == nullptr || stride < static_cast<std::int32_t>(row) ||
        std::size_t{offset} + std::size_t(stride) * (h - 1) + row > d.maxsize) {
      return FrameResult::ERROR;
    }
    const auto* pixels = static_cast<const std::uint8_t*>(d.data) + offset;
    picture.resize(w, h);
    if (static_cast<std::size_t>(stride) == row) {
      std::memcpy(picture.bgra.data(), pixels, row * h);
    } else {
      for (std::uint32_t y = 0; y < h; ++y) {
        std::memcpy(picture.bgra.data() + y * row, pixels + std::size_t(stride) * y, row);
      }
    }
    return FrameResult::NEW_FRAME;
  }

  // The sprite's pixels, when they lie within the metadata and are in a format with alpha.
  static std::optional<CursorImage> cursor_image(const spa_meta_cursor* cursor,
                                                 const spa_meta_bitmap* bitmap,
                                                 std::size_t meta_size) {
    CursorByteOrder order{};
    switch (bitmap->format) {
      case SPA_VIDEO_FORMAT_RGBA: order = CursorByteOrder::RGBA; break;
      case SPA_VIDEO_FORMAT_BGRA: order = CursorByteOrder::BGRA; break;
      case SPA_VIDEO_FORMAT_ARGB: order = CursorByteOrder::ARGB; break;
      case SPA_VIDEO_FORMAT_ABGR: order = CursorByteOrder::ABGR; break;
      default: return std::nullopt;
    }
    const std::size_t meta_end = meta_size;  // counted from the cursor's start
    const std::size_t start = std::size_t{cursor->bitmap_offset} + bitmap->offset;
    if (meta_end <= start) return std::nullopt;
    const auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, const std::uint8_t);
    const std::uint32_t stride =
        bitmap->stride > 0 ? static_cast<std::uint32_t>(bitmap->stride) : bitmap->size.width * 4;
    return cursor_image_from_bytes({pixels, meta_end - start}, bitmap->size.width,
                                   bitmap->size.height, stride, order, cursor->hotspot.x,
                                   cursor->hotspot.y);
  }

  void read_cursor(const spa_buffer* buffer) {
    const spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
    if (meta == nullptr || meta->size < sizeof(spa_meta_cursor) || !on_cursor_) return;
    const auto* cursor = static_cast<const spa_meta_cursor*>(meta->data);
    if (!spa_meta_cursor_is_valid(cursor)) return;
    StreamCursor sample;
    sample.x = cursor->position.x;
    sample.y = cursor->position.y;
    const FrameSize stream = size();
    sample.stream_width = stream.width;
    sample.stream_height = stream.height;
    if (cursor->bitmap_offset >= sizeof(spa_meta_cursor) &&
        std::size_t{cursor->bitmap_offset} + sizeof(spa_meta_bitmap) <= meta->size) {
      const auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, const spa_meta_bitmap);
      if (bitmap->format != 0) {
        sample.shape_known = true;
        sample.showing =
            bitmap->offset != 0 && bitmap->size.width > 0 && bitmap->size.height > 0;
        if (sample.showing) sample.image = cursor_image(cursor, bitmap, meta->size);
      }
    }
    on_cursor_(sample);
  }

  // Loop thread.
  void on_process() {
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream_)) {
      read_cursor(b->buffer);
      const spa_data& d = b->buffer->datas[0];
      // A buffer with no picture carries only the cursor.
      const bool picture = d.chunk != nullptr && d.chunk->size > 0 &&
                           (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && d.data != nullptr;
      if (!picture) {
        pw_stream_queue_buffer(stream_, b);
        continue;
      }
      if (newest) pw_stream_queue_buffer(stream_, newest);
      newest = b;
    }
    if (!newest) return;
    pw_buffer* replaced = nullptr;
    {
      std::lock_guard lock(mutex_);
      replaced = std::exchange(latest_, newest);
    }
    if (replaced) pw_stream_queue_buffer(stream_, replaced);
    changed_.notify_all();
  }

  // A stream that ends or changes its format frees its buffers: none of them is given back later.
  void on_remove_buffer(pw_buffer* b) {
    std::lock_guard lock(mutex_);
    if (latest_ == b) latest_ = nullptr;
  }

  void on_param_changed(std::uint32_t id, const spa_pod* param) {
    if (param == nullptr || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    std::uint32_t media_type = 0, media_subtype = 0;
    if (spa_format_parse(param, &media_type, &media_subtype) < 0 ||
        media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      width_ = info.size.width;
      height_ = info.size.height;
    }

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursor_meta_size(64, 64), cursor_meta_size(1, 1),
                                 cursor_meta_size(CURSOR_BITMAP_MAX, CURSOR_BITMAP_MAX))));
    pw_stream_update_params(stream_, params, 2);
  }

  void on_state_changed(pw_stream_state state, const char* error) {
    {
      std::lock_guard lock(mutex_);
      if (state == PW_STREAM_STATE_STREAMING) streaming_ = true;
      if (state == PW_STREAM_STATE_ERROR ||
          (state == PW_STREAM_STATE_UNCONNECTED && streaming_)) {
        failed_ = true;
      }
    }
    if (state == PW_STREAM_STATE_ERROR) {
      std::cerr << "cekirdek: PipeWire akışı: " << (error ? error : "hata") << std::endl;
    }
    changed_.notify_all();
  }

  void on_core_error(std::uint32_t id, int /*res*/, const char* message) {
    if (id != PW_ID_CORE) return;
    std::cerr << "cekirdek: PipeWire: " << (message ? message : "hata") << std::endl;
    {
      std::lock_guard lock(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
  }

  // The callback tables are defined below the class, which they need whole.
  static const pw_stream_events STREAM_EVENTS;
  static const pw_core_events CORE_EVENTS;

  StreamCursorCallback on_cursor_;
  UniqueFd remote_;  // the connection to use, until the core takes it
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook core_listener_{};
  spa_hook stream_listener_{};
  std::mutex mutex_;  // taken after the loop's lock, never before
  std::condition_variable changed_;
  std::uint32_t width_ = 0;  // the negotiated picture size
  std::uint32_t height_ = 0;
  pw_buffer* latest_ = nullptr;  // the newest picture not yet copied
  bool streaming_ = false;
  bool failed_ = false;
};

const pw_stream_events PipeWireFramesLinux::STREAM_EVENTS = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireFramesLinux*>(data)->on_state_changed(state, error);
  };
  e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
    static_cast<PipeWireFramesLinux*>(data)->on_param_changed(id, param);
  };
  e.process = [](void* data) { static_cast<PipeWireFramesLinux*>(data)->on_process(); };
  e.remove_buffer = [](void* data, pw_buffer* b) {
    static_cast<PipeWireFramesLinux*>(data)->on_remove_buffer(b);
  };
  return e;
}();
const pw_core_events PipeWireFramesLinux::CORE_EVENTS = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
    static_cast<PipeWireFramesLinux*>(data)->on_core_error(id, res, message);
  };
  return e;
}();

}  // namespace

Result<std::unique_ptr<PipeWireFrames>> open_pipewire_frames(std::uint32_t node,
                                                              StreamCursorCallback on_cursor,
                                                              UniqueFd remote) {
  auto frames = std::make_unique<PipeWireFramesLinux>(std::move(on_cursor), std::move(remote));
  if (auto opened = frames->open(node); !opened) return Error{opened.error()};
  return std::unique_ptr<PipeWireFrames>(std::move(frames));
}

}  // namespace bz::cekirdek
