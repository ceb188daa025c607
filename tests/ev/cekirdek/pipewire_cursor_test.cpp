// The host's stream reader against a small PipeWire video source of this test:
// - the cursor sprite as a screen-cast stream carries it: frames whose cursor metadata holds a
//   sprite of the installed cursor theme (RGBA, as GNOME's compositor sends it), which the reader
//   must hand on so that it is named (the headless compositor of the other tests keeps its
//   pointer hidden, so its streams never carry a sprite);
// - a picture taken before the source changes its size (as the compositor does when the monitors
//   change) stays readable though the stream frees the buffer it came from;
// - a stream that starts without its picture (the compositor does at times) is connected again
//   until the picture comes.
// Run inside scripts/with-mutter.sh (PipeWire).

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ev/cekirdek/cursor_bitmap_match.h"
#include "ev/cekirdek/pipewire_frames.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xcursor/Xcursor.h>

namespace bz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t SPRITE_MAX = 96;

// A sprite as the compositor sends it: RGBA bytes, premultiplied.
struct CursorImageBytes {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t hot_x = 0;
  std::int32_t hot_y = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint32_t> argb;  // the same pixels as the theme's file holds them
};

std::size_t cursor_meta_size(std::uint32_t side) {
  return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t{side} * side * 4;
}

// A PipeWire video source on a thread loop of its own, driving itself with a timer; every frame
// is filled with one byte value and carries the current sprite (or only the position) in its
// cursor metadata.
class SpriteSource {
 public:
  SpriteSource() {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("bz-test-kaynak", nullptr);
    pw_thread_loop_lock(loop_);
    pw_thread_loop_start(loop_);
    stream_ = pw_stream_new_simple(
        pw_thread_loop_get_loop(loop_), "bz-test-kaynak",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                          PW_KEY_MEDIA_CATEGORY, "Playback", nullptr),
        &EVENTS, this);
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1] = {format(b)};
    pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER |
                                                   PW_STREAM_FLAG_MAP_BUFFERS),
                      params, 1);
    timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), on_timer, this);
    timespec start{0, 1}, interval{0, 33'000'000};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &start, &interval, false);
    pw_thread_loop_unlock(loop_);
  }
  ~SpriteSource() {
    pw_thread_loop_stop(loop_);
    pw_stream_destroy(stream_);
    pw_thread_loop_destroy(loop_);
  }

  // The node id once the stream is ready for a reader.
  std::optional<std::uint32_t> node(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pw_thread_loop_lock(loop_);
      const std::uint32_t id = pw_stream_get_node_id(stream_);
      pw_thread_loop_unlock(loop_);
      if (id != SPA_ID_INVALID) return id;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // The sprite sent with every frame from the next one on, as RGBA bytes. The compositor sends
  // it once; a reader that falls behind a beat misses that frame, which is the compositor's way
  // and no matter of this reader, so the test repeats it.
  void show(const CursorImageBytes& sprite) {
    pw_thread_loop_lock(loop_);
    sprite_ = sprite;
    send_sprite_ = true;
    pw_thread_loop_unlock(loop_);
  }
  // From the next frame on only the position, as the compositor sends it between sprites.
  void position_only() {
    pw_thread_loop_lock(loop_);
    send_sprite_ = false;
    pw_thread_loop_unlock(loop_);
  }

  // Offers only `width` × `height` from now on, its frames filled with `fill`: the stream is
  // negotiated again and its buffers are made anew, the reader's among them.
  void resize(std::uint32_t width, std::uint32_t height, std::uint8_t fill) {
    pw_thread_loop_lock(loop_);
    width_ = width;
    height_ = height;
    fill_ = fill;
    frames_at_size_ = 0;
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1] = {format(b)};
    pw_stream_update_params(stream_, params, 1);
    pw_thread_loop_unlock(loop_);
  }
  // The first `readers` readers to connect get frames that carry only the cursor, no picture, as
  // the compositor starts some of its streams.
  void withhold_pictures_from(int readers) {
    pw_thread_loop_lock(loop_);
    blind_readers_ = readers;
    pw_thread_loop_unlock(loop_);
  }
  // Readers that have connected.
  int readers() {
    pw_thread_loop_lock(loop_);
    const int n = readers_;
    pw_thread_loop_unlock(loop_);
    return n;
  }
  // Frames sent at the size last asked for (after its buffers were made).
  int frames_at_size() {
    pw_thread_loop_lock(loop_);
    const int n = frames_at_size_;
    pw_thread_loop_unlock(loop_);
    return n;
  }

 private:
  const spa_pod* format(spa_pod_builder& b) const {
    const spa_rectangle size{width_, height_};
    const spa_fraction rate{30, 1};
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
  }

  // The stream drives the graph: each beat asks for a frame, which on_process fills.
  static void on_timer(void* data, std::uint64_t) {
    pw_stream_trigger_process(static_cast<SpriteSource*>(data)->stream_);
  }

  static void on_process(void* data) {
    auto* self = static_cast<SpriteSource*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
    if (b == nullptr) return;
    spa_data& d = b->buffer->datas[0];
    const std::size_t size = std::size_t{self->width_} * self->height_ * 4;
    if (self->readers_ <= self->blind_readers_) {
      d.chunk->size = 0;
    } else if (d.data != nullptr && d.maxsize >= size) {
      std::memset(d.data, self->fill_, size);
      d.chunk->offset = 0;
      d.chunk->stride = static_cast<std::int32_t>(self->width_ * 4);
      d.chunk->size = static_cast<std::uint32_t>(size);
      ++self->frames_at_size_;
    }
    auto* cursor = static_cast<spa_meta_cursor*>(
        spa_buffer_find_meta_data(b->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (cursor != nullptr) {
      cursor->id = 1;
      cursor->flags = 0;
      cursor->position = {10, 20};
      cursor->bitmap_offset = 0;
      const auto& s = self->sprite_;
      if (self->send_sprite_ &&
          cursor_meta_size(std::max(s.width, s.height)) <= cursor_meta_size(SPRITE_MAX)) {
        cursor->hotspot = {s.hot_x, s.hot_y};
        cursor->bitmap_offset = sizeof(spa_meta_cursor);
        auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
        bitmap->format = SPA_VIDEO_FORMAT_RGBA;
        bitmap->size = {s.width, s.height};
        bitmap->stride = static_cast<std::int32_t>(s.width * 4);
        bitmap->offset = sizeof(spa_meta_bitmap);
        std::memcpy(SPA_PTROFF(bitmap, bitmap->offset, void), s.rgba.data(), s.rgba.size());
      }
    }
    pw_stream_queue_buffer(self->stream_, b);
  }

  static void on_param_changed(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<SpriteSource*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(static_cast<int>(self->width_ * self->height_ * 4)),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(static_cast<int>(self->width_ * 4)),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_Int(static_cast<int>(cursor_meta_size(SPRITE_MAX)))));
    pw_stream_update_params(self->stream_, params, 2);
  }

  // Each reader's connection starts the stream again.
  static void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char*) {
    if (state == PW_STREAM_STATE_STREAMING) ++static_cast<SpriteSource*>(data)->readers_;
  }

  static inline const pw_stream_events EVENTS = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = on_state_changed;
    e.param_changed = on_param_changed;
    e.process = on_process;
    return e;
  }();

  pw_thread_loop* loop_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_source* timer_ = nullptr;
  CursorImageBytes sprite_;
  bool send_sprite_ = false;
  std::uint32_t width_ = 64;
  std::uint32_t height_ = 48;
  std::uint8_t fill_ = 0x40;
  int frames_at_size_ = 0;
  int readers_ = 0;
  int blind_readers_ = 0;
};

// The theme's own sprite, as a program draws it, in the compositor's byte order.
CursorImageBytes theme_sprite(const char* name) {
  CursorImageBytes out;
  XcursorImages* images = XcursorLibraryLoadImages(name, "Adwaita", 24);
  if (images == nullptr) return out;
  const XcursorImage* x = images->images[0];
  out = {x->width, x->height, static_cast<std::int32_t>(x->xhot),
         static_cast<std::int32_t>(x->yhot), {}, {}};
  for (std::size_t i = 0; i < std::size_t{x->width} * x->height; ++i) {
    const std::uint32_t p = x->pixels[i];
    out.argb.push_back(p);
    for (const int shift : {16, 8, 0, 24}) out.rgba.push_back(static_cast<std::uint8_t>(p >> shift));
  }
  XcursorImagesDestroy(images);
  return out;
}

TEST(PipeWireCursor, TheStreamsSpriteReachesTheMatcherAndIsNamed) {
  SpriteSource source;
  const auto node = source.node(10s);
  ASSERT_TRUE(node.has_value()) << "the test's PipeWire source did not start";

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<cekirdek::StreamCursor> samples;
  auto frames = cekirdek::open_pipewire_frames(*node, [&](const cekirdek::StreamCursor& c) {
    std::lock_guard lock(mutex);
    samples.push_back(c);
    arrived.notify_all();
  });
  ASSERT_TRUE(frames.ok()) << frames.error();

  struct Case {
    const char* file;
    std::string shape;
  };
  for (const Case& c : {Case{"xterm", "text"}, Case{"hand2", "pointer"},
                        Case{"left_ptr", "default"}, Case{"fleur", "move"}}) {
    const CursorImageBytes sprite = theme_sprite(c.file);
    ASSERT_FALSE(sprite.rgba.empty()) << c.file << ": no Adwaita cursor theme";
    {
      std::lock_guard lock(mutex);
      samples.clear();
    }
    source.show(sprite);
    std::optional<cekirdek::CursorImage> image;
    {
      std::unique_lock lock(mutex);
      // Frames of the sprite before may still be on their way: the one sent now is waited for.
      arrived.wait_for(lock, 10s, [&] {
        for (const auto& s : samples) {
          if (s.image && s.image->argb == sprite.argb) image = s.image;
        }
        return image.has_value();
      });
    }
    // Frames are taken as the capture takes them, so the stream's buffers keep going round.
    cekirdek::Picture picture;
    (*frames)->next_frame(picture, 0ms);
    ASSERT_TRUE(image.has_value()) << c.file << ": the sprite did not arrive with its pixels";
    EXPECT_EQ(image->width, sprite.width) << c.file;
    EXPECT_EQ(image->height, sprite.height) << c.file;
    EXPECT_EQ(image->hot_x, sprite.hot_x) << c.file;
    EXPECT_EQ(image->hot_y, sprite.hot_y) << c.file;
    EXPECT_EQ(cekirdek::theme_cursor_shapes().match(*image), c.shape) << c.file;
  }
  // Frames that carry only the position say nothing of the sprite: the shape is left as it was.
  source.position_only();
  {
    std::lock_guard lock(mutex);
    samples.clear();
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return samples.size() >= 6; }));
    for (std::size_t i = samples.size() - 3; i < samples.size(); ++i) {
      EXPECT_FALSE(samples[i].shape_known);
      EXPECT_FALSE(samples[i].image.has_value());
      EXPECT_EQ(samples[i].x, 10);
      EXPECT_EQ(samples[i].y, 20);
    }
  }
}

// A stream that starts without its picture (only the cursor comes, and on a still screen nothing
// would follow) is connected again until the picture comes: five such starts in a row, beyond what
// a few tries cover, still end in the picture.
TEST(PipeWireFrames, AStreamStartedWithoutItsPictureIsConnectedAgainUntilItComes) {
  SpriteSource source;
  constexpr int BLIND = 5;
  source.withhold_pictures_from(BLIND);
  const auto node = source.node(10s);
  ASSERT_TRUE(node.has_value()) << "the test's PipeWire source did not start";
  auto frames = cekirdek::open_pipewire_frames(*node, nullptr);
  ASSERT_TRUE(frames.ok()) << frames.error();
  EXPECT_EQ(source.readers(), BLIND + 1);
  cekirdek::Picture picture;
  ASSERT_EQ((*frames)->next_frame(picture, 0ms), cekirdek::FrameResult::NEW_FRAME)
      << "open() returned before the picture came";
  EXPECT_EQ(picture.width, 64u);
  EXPECT_EQ(picture.pixels()[0], 0x40);
}

// The compositor frees a stream's buffers when it changes the stream's format (a new monitor
// layout does) or ends it, whenever that happens; the capture thread may then still be reading
// the picture it took. That picture must stay readable, with its pixels, until the next grab.
TEST(PipeWireFrames, APictureTakenBeforeTheStreamChangesSizeStaysReadable) {
  SpriteSource source;
  const auto node = source.node(10s);
  ASSERT_TRUE(node.has_value()) << "the test's PipeWire source did not start";
  auto frames = cekirdek::open_pipewire_frames(*node, nullptr);
  ASSERT_TRUE(frames.ok()) << frames.error();

  cekirdek::Picture picture;
  ASSERT_EQ((*frames)->next_frame(picture, 5s), cekirdek::FrameResult::NEW_FRAME);
  ASSERT_EQ(picture.width, 64u);
  ASSERT_EQ(picture.height, 48u);

  source.resize(96, 64, 0x80);
  // The reader's buffers are the stream's: once the source sends frames at the new size, the old
  // ones, the picture's among them, have been freed.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (source.frames_at_size() < 3 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(source.frames_at_size(), 3) << "the source did not change its size";

  const auto pixels = picture.pixels();
  ASSERT_EQ(pixels.size(), std::size_t{64} * 48 * 4);
  std::size_t other = 0;
  for (const std::uint8_t p : pixels) other += p != 0x40;
  EXPECT_EQ(other, 0u) << "the picture's bytes changed under it";

  // And the reader follows the stream to its new size.
  cekirdek::FrameResult next = cekirdek::FrameResult::NO_NEW_FRAME;
  const auto until = std::chrono::steady_clock::now() + 10s;
  do {
    next = (*frames)->next_frame(picture, 1s);
  } while ((next != cekirdek::FrameResult::NEW_FRAME || picture.width != 96) &&
           next != cekirdek::FrameResult::ERROR && std::chrono::steady_clock::now() < until);
  ASSERT_EQ(next, cekirdek::FrameResult::NEW_FRAME);
  EXPECT_EQ(picture.width, 96u);
  EXPECT_EQ(picture.height, 64u);
  EXPECT_EQ(picture.pixels()[0], 0x80);
}

}  // namespace
}  // namespace bz
