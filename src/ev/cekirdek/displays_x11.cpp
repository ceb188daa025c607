// The display system on X11: RandR monitors, MIT-SHM grabs of each monitor's rectangle of the
// root window (plain GetImage where shared memory cannot be used) and the XFixes cursor, all over
// one XCB connection owned by the capture thread. The DAMAGE extension tells when a rectangle has
// changed: a grab without a change since the last one is skipped ("no new frame").

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ev/cekirdek/cursor_shape.h"
#include "ev/cekirdek/displays.h"
#include "ortak/x11_connect_linux.h"

namespace bz::cekirdek {
namespace {

template <class T>
struct FreeReply {
  void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// One open connection with what the server offers.
class XSession final {
 public:
  static std::shared_ptr<XSession> open() {
    int screen_number = 0;
    xcb_connection_t* c = bz::connect_x11(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return nullptr;
    }
    auto session = std::shared_ptr<XSession>(new XSession(c));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    session->screen_ = it.data;
    session->probe();
    return session;
  }
  ~XSession() { xcb_disconnect(c_); }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  std::uint16_t root_width() const { return screen_->width_in_pixels; }
  std::uint16_t root_height() const { return screen_->height_in_pixels; }
  bool broken() const { return xcb_connection_has_error(c_) != 0; }
  bool bgra() const { return bgra_; }
  bool shm() const { return shm_; }
  bool monitors() const { return monitors_; }
  bool xfixes() const { return xfixes_; }
  bool damage() const { return damage_; }

  // A rectangle of the root window whose changes are tracked; `changed` is set by pump_events()
  // and cleared by its owner. Registered by its owner for its own lifetime.
  struct DamageWatch {
    xcb_damage_damage_t id = 0;
    baglanti::CaptureArea rect;
    bool changed = true;
  };
  void watch(DamageWatch* w) { watches_.push_back(w); }
  void unwatch(DamageWatch* w) { std::erase(watches_, w); }

  // Takes every event that has arrived and marks the watches whose rectangle it touches. The only
  // events this connection asks for are damage notifications; anything else (errors of requests
  // nobody checks) is dropped.
  void pump_events() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == damage_event_) {
        const auto* n = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
        for (DamageWatch* w : watches_) {
          if (w->id == n->damage && touches(n->area, w->rect)) w->changed = true;
        }
      }
      std::free(e);
    }
  }

  // Waits up to `timeout` for something to read on the connection.
  void wait_readable(std::chrono::milliseconds timeout) const {
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(timeout.count()));
  }

 private:
  explicit XSession(xcb_connection_t* c) : c_(c) {}

  static bool touches(const xcb_rectangle_t& a, const baglanti::CaptureArea& r) {
    const std::int64_t ax1 = std::int64_t{a.x} + a.width, ay1 = std::int64_t{a.y} + a.height;
    const std::int64_t rx1 = std::int64_t{r.left} + r.width, ry1 = std::int64_t{r.top} + r.height;
    return a.x < rx1 && r.left < ax1 && a.y < ry1 && r.top < ay1;
  }

  void probe() {
    bgra_ = root_is_bgra();
    if (const auto* ext = xcb_get_extension_data(c_, &xcb_shm_id); ext && ext->present) {
      Reply<xcb_shm_query_version_reply_t> v(
          xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
      shm_ = v != nullptr;
    }
    if (const auto* ext = xcb_get_extension_data(c_, &xcb_randr_id); ext && ext->present) {
      Reply<xcb_randr_query_version_reply_t> v(
          xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
      monitors_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
    if (const auto* ext = xcb_get_extension_data(c_, &xcb_xfixes_id); ext && ext->present) {
      Reply<xcb_xfixes_query_version_reply_t> v(
          xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr));
      xfixes_ = v && v->major_version >= 1;
    }
    // DAMAGE needs XFixes 2 or later on the same connection, which the query above asked for.
    if (const auto* ext = xcb_get_extension_data(c_, &xcb_damage_id); ext && ext->present) {
      Reply<xcb_damage_query_version_reply_t> v(
          xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
      damage_ = v && xfixes_;
      damage_event_ = static_cast<std::uint8_t>(ext->first_event + XCB_DAMAGE_NOTIFY);
    }
  }

  // Grabs are copied as they are: 32 bits a pixel, least significant byte first, with blue,
  // green and red in the low three bytes, which is BGRA in memory.
  bool root_is_bgra() const {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool has_32_bits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
      if (f.data->depth == screen_->root_depth && f.data->bits_per_pixel == 32) has_32_bits = true;
    }
    if (!has_32_bits) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == screen_->root_visual) {
          return v.data->red_mask == 0xff0000 && v.data->green_mask == 0x00ff00 &&
                 v.data->blue_mask == 0x0000ff;
        }
      }
    }
    return false;
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_ = nullptr;
  bool bgra_ = false;
  bool shm_ = false;
  bool monitors_ = false;
  bool xfixes_ = false;
  bool damage_ = false;
  std::uint8_t damage_event_ = 0;
  std::vector<DamageWatch*> watches_;
};

// The connection of the thread: opened on first use and again once it broke.
class XLink final {
 public:
  std::shared_ptr<XSession> get() {
    if (!session_ || session_->broken()) session_ = XSession::open();
    return session_;
  }

 private:
  std::shared_ptr<XSession> session_;
};

// A System V shared-memory segment attached to this process and to the X server.
class ShmSegment final {
 public:
  static std::unique_ptr<ShmSegment> attach(const std::shared_ptr<XSession>& x, std::size_t size) {
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return nullptr;
    }
    auto segment = std::unique_ptr<ShmSegment>(new ShmSegment(x, address, size));
    xcb_connection_t* c = x->connection();
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0));
    // Marked for removal at once: the segment goes away when both sides have detached, also when
    // this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      return nullptr;
    }
    segment->seg_ = seg;
    return segment;
  }
  ~ShmSegment() {
    if (seg_) {
      xcb_shm_detach(x_->connection(), seg_);
      xcb_flush(x_->connection());
    }
    shmdt(address_);
  }
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  xcb_shm_seg_t id() const { return seg_; }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(address_); }
  std::size_t size() const { return size_; }

 private:
  ShmSegment(std::shared_ptr<XSession> x, void* address, std::size_t size)
      : x_(std::move(x)), address_(address), size_(size) {}
  std::shared_ptr<XSession> x_;
  void* address_;
  std::size_t size_;
  xcb_shm_seg_t seg_ = 0;
};

// Grabs one rectangle of the root window. With shared memory the picture borrows the segment,
// which only our own grabs write: the conversion reads the pixels where the X server put them.
// With DAMAGE, a grab waits up to its time-out for a change of the rectangle and, when none came,
// leaves the picture as it was (no new frame); without it every grab delivers the current picture.
class X11Grabber final : public ScreenGrabber {
 public:
  X11Grabber(std::shared_ptr<XSession> x, baglanti::CaptureArea rect, std::unique_ptr<ShmSegment> shm)
      : x_(std::move(x)), rect_(rect), shm_(std::move(shm)) {
    if (!x_->damage()) return;
    xcb_connection_t* c = x_->connection();
    watch_.id = xcb_generate_id(c);
    watch_.rect = rect_;
    // One notification each time the damaged area's bounding box grows; Subtract empties it.
    xcb_damage_create(c, watch_.id, x_->root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    x_->watch(&watch_);
    // A new damage object starts with the whole window damaged, and says so: that report is taken
    // now, so that it does not count as a change after the first grab.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    x_->pump_events();
    watch_.changed = true;  // the first grab always delivers
  }
  ~X11Grabber() override {
    if (watch_.id == 0) return;
    x_->unwatch(&watch_);
    xcb_damage_destroy(x_->connection(), watch_.id);
    xcb_flush(x_->connection());
  }
  X11Grabber(const X11Grabber&) = delete;
  X11Grabber& operator=(const X11Grabber&) = delete;

  baglanti::CaptureArea rectangle() const override { return rect_; }

  FrameResult acquire_frame(Picture& picture, std::chrono::milliseconds timeout) override {
    if (x_->broken()) return FrameResult::ERROR;
    if (watch_.id != 0) {
      if (!wait_for_damage(timeout) && !picture.empty()) return FrameResult::NO_NEW_FRAME;
      // Emptied before the grab: a change while grabbing comes back as a new notification.
      watch_.changed = false;
      xcb_damage_subtract(x_->connection(), watch_.id, XCB_NONE, XCB_NONE);
    }
    return grab(picture);
  }

  // Without DAMAGE every grab delivers: there is no change to wait for.
  bool wait_for_change(std::chrono::milliseconds timeout) override {
    return watch_.id != 0 && !x_->broken() && wait_for_damage(timeout);
  }

 private:
  bool wait_for_damage(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      x_->pump_events();
      if (watch_.changed) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero() || x_->broken()) return false;
      x_->wait_readable(left);
    }
  }

  FrameResult grab(Picture& picture) {
    xcb_connection_t* c = x_->connection();
    const std::size_t bytes = std::size_t{rect_.width} * rect_.height * 4;
    const auto x = static_cast<std::int16_t>(rect_.left);
    const auto y = static_cast<std::int16_t>(rect_.top);
    const auto w = static_cast<std::uint16_t>(rect_.width);
    const auto h = static_cast<std::uint16_t>(rect_.height);
    if (shm_) {
      Reply<xcb_shm_get_image_reply_t> reply(
          xcb_shm_get_image_reply(c,
                                  xcb_shm_get_image(c, x_->root(), x, y, w, h, ~0u,
                                                    XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->id(), 0),
                                  nullptr));
      // The server reports how many bytes it wrote: the picture is exactly those.
      if (!reply || reply->size != bytes || reply->size > shm_->size()) return FrameResult::ERROR;
      picture.borrow(shm_->data(), rect_.width, rect_.height);
      return FrameResult::NEW_FRAME;
    }
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->root(), x, y, w, h, ~0u), nullptr));
    if (!reply) return FrameResult::ERROR;
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    if (length != bytes) return FrameResult::ERROR;
    picture.resize(rect_.width, rect_.height);
    std::memcpy(picture.bgra.data(), xcb_get_image_data(reply.get()), bytes);
    return FrameResult::NEW_FRAME;
  }

  std::shared_ptr<XSession> x_;
  baglanti::CaptureArea rect_;
  std::unique_ptr<ShmSegment> shm_;
  XSession::DamageWatch watch_;
};

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  Reply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

class X11Displays final : public Displays {
 public:
  explicit X11Displays(std::shared_ptr<XLink> link) : link_(std::move(link)) {}

  std::vector<ScreenEntry> list_screens() override {
    std::vector<ScreenEntry> screens;
    auto x = link_->get();
    if (!x || !x->monitors()) return screens;
    xcb_connection_t* c = x->connection();
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x->root(), 1), nullptr));
    if (!reply) return screens;
    std::uint32_t index = 0;
    bool any_primary = false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it), ++index) {
      const xcb_randr_monitor_info_t* m = it.data;
      if (m->width == 0 || m->height == 0) continue;
      ScreenEntry entry;
      entry.name = atom_name(c, m->name);
      entry.adapter = 0;
      entry.output = index;
      entry.left = m->x;
      entry.top = m->y;
      entry.width = m->width;
      entry.height = m->height;
      entry.primary = m->primary != 0;
      any_primary = any_primary || entry.primary;
      screens.push_back(std::move(entry));
    }
    // Without a primary monitor set in RandR, the one at the origin counts as primary.
    if (!any_primary) {
      for (ScreenEntry& s : screens) s.primary = s.left == 0 && s.top == 0;
    }
    return screens;
  }

  Result<std::unique_ptr<ScreenGrabber>> open_output(const ScreenEntry& screen) override {
    return open_rect({screen.left, screen.top, screen.width, screen.height});
  }

  Result<std::unique_ptr<ScreenGrabber>> open_primary() override {
    auto x = link_->get();
    if (!x) return fail("X ekranına bağlanılamadı.");
    return open_rect({0, 0, x->root_width(), x->root_height()});
  }

 private:
  Result<std::unique_ptr<ScreenGrabber>> open_rect(baglanti::CaptureArea rect) {
    auto x = link_->get();
    if (!x) return fail("X ekranına bağlanılamadı.");
    if (!x->bgra()) return fail("X ekranının piksel biçimi desteklenmiyor.");
    if (rect.width == 0 || rect.height == 0 || rect.width > 0x7fff || rect.height > 0x7fff ||
        rect.left < INT16_MIN || rect.left > INT16_MAX || rect.top < INT16_MIN ||
        rect.top > INT16_MAX) {
      return fail("Ekran dikdörtgeni geçersiz.");
    }
    std::unique_ptr<ShmSegment> shm;
    if (x->shm()) shm = ShmSegment::attach(x, std::size_t{rect.width} * rect.height * 4);
    return std::unique_ptr<ScreenGrabber>(std::make_unique<X11Grabber>(x, rect, std::move(shm)));
  }

  std::shared_ptr<XLink> link_;
};

class X11Cursor final : public CursorReader {
 public:
  explicit X11Cursor(std::shared_ptr<XLink> link) : link_(std::move(link)) {}

  std::optional<CursorSample> read_cursor() override {
    auto x = link_->get();
    if (!x || !x->xfixes()) return std::nullopt;
    xcb_connection_t* c = x->connection();
    Reply<xcb_xfixes_get_cursor_image_and_name_reply_t> reply(
        xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c),
                                                   nullptr));
    if (!reply) return std::nullopt;
    CursorSample sample;
    sample.x = reply->x;
    sample.y = reply->y;
    // A hidden cursor is a wholly transparent image on X.
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply.get());
    const int count = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(reply.get());
    for (int i = 0; i < count && !sample.showing; ++i) sample.showing = (pixels[i] >> 24) != 0;
    const std::string_view name(
        xcb_xfixes_get_cursor_image_and_name_name(reply.get()),
        static_cast<std::size_t>(xcb_xfixes_get_cursor_image_and_name_name_length(reply.get())));
    sample.shape = std::string(css_cursor_shape(name));
    return sample;
  }

 private:
  std::shared_ptr<XLink> link_;
};

}  // namespace

X11CaptureBackend open_x11_capture_backend() {
  auto link = std::make_shared<XLink>();
  return {std::make_unique<X11Displays>(link), std::make_unique<X11Cursor>(link)};
}

}  // namespace bz::cekirdek
