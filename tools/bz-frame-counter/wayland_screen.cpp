#include "wayland_screen.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace bz::frame_counter {

namespace {

constexpr int BUFFERS = 3;
constexpr auto WAIT_LIMIT = std::chrono::seconds(5);

struct Rect {
  int x, y, width, height;
};

struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  bool busy = false;
  // What changed on the canvas since this buffer was last written: only that is copied into it.
  std::vector<Rect> stale;
};

}  // namespace

struct WaylandScreen::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* window = nullptr;
  xdg_toplevel* toplevel = nullptr;
  // The newest configure not yet acknowledged, and the size the compositor asked for.
  std::uint32_t configure_serial = 0;
  bool configure_pending = false;
  bool configured = false;
  int asked_width = 0;
  int asked_height = 0;

  int width = 0;
  int height = 0;
  int memory_fd = -1;
  void* memory = nullptr;
  std::size_t memory_size = 0;
  wl_shm_pool* pool = nullptr;
  std::array<Buffer, BUFFERS> buffers{};

  Pixels canvas;  // the picture as it stands, copied into a free buffer at each commit
  Pixels scene;
  int scene_width = 0;
  int scene_height = 0;
  std::vector<Rect> damage;

  ~State() {
    for (auto& b : buffers) {
      if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    }
    if (pool != nullptr) wl_shm_pool_destroy(pool);
    if (memory != nullptr) munmap(memory, memory_size);
    if (memory_fd >= 0) close(memory_fd);
    if (toplevel != nullptr) xdg_toplevel_destroy(toplevel);
    if (window != nullptr) xdg_surface_destroy(window);
    if (surface != nullptr) wl_surface_destroy(surface);
    if (wm_base != nullptr) xdg_wm_base_destroy(wm_base);
    if (shm != nullptr) wl_shm_destroy(shm);
    if (compositor != nullptr) wl_compositor_destroy(compositor);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) {
      wl_display_flush(display);
      wl_display_disconnect(display);
    }
  }
};

namespace {

using State = WaylandScreen::State;

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  auto* s = static_cast<State*>(data);
  const std::string_view what = interface;
  if (what == wl_compositor_interface.name && s->compositor == nullptr) {
    s->compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4U)));
  } else if (what == wl_shm_interface.name && s->shm == nullptr) {
    s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (what == xdg_wm_base_interface.name && s->wm_base == nullptr) {
    s->wm_base =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY = {on_global, on_global_remove};

void on_ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WM_BASE = {on_ping};

void on_window_configure(void* data, xdg_surface*, std::uint32_t serial) {
  auto* s = static_cast<State*>(data);
  s->configure_serial = serial;
  s->configure_pending = true;
  s->configured = true;
}
const xdg_surface_listener WINDOW = {on_window_configure};

void on_toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                           wl_array*) {
  auto* s = static_cast<State*>(data);
  s->asked_width = width;
  s->asked_height = height;
}
void on_toplevel_close(void*, xdg_toplevel*) {}
void on_toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener TOPLEVEL = {on_toplevel_configure, on_toplevel_close,
                                        on_toplevel_bounds, on_toplevel_capabilities};

void on_release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener BUFFER = {on_release};

// Reads and dispatches the compositor's events until `done` holds, at most WAIT_LIMIT.
template <class Done>
bool dispatch_until(wl_display* display, Done done) {
  const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return false;
    }
    if (wl_display_flush(display) < 0) {
      wl_display_cancel_read(display);
      return false;
    }
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
      if (wl_display_read_events(display) < 0) return false;
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<WaylandScreen>> WaylandScreen::open() {
  auto s = std::make_unique<State>();
  s->display = wl_display_connect(nullptr);
  if (s->display == nullptr) return fail("Wayland ekranına bağlanılamadı (WAYLAND_DISPLAY)");
  s->registry = wl_display_get_registry(s->display);
  wl_registry_add_listener(s->registry, &REGISTRY, s.get());
  if (wl_display_roundtrip(s->display) < 0) return fail("Wayland bağlantısı koptu");
  if (s->compositor == nullptr || s->shm == nullptr || s->wm_base == nullptr) {
    return fail("Wayland sunucusu pencere açmaya yetenekleri sunmuyor (wl_shm, xdg_wm_base)");
  }
  xdg_wm_base_add_listener(s->wm_base, &WM_BASE, s.get());

  s->surface = wl_compositor_create_surface(s->compositor);
  s->window = xdg_wm_base_get_xdg_surface(s->wm_base, s->surface);
  xdg_surface_add_listener(s->window, &WINDOW, s.get());
  s->toplevel = xdg_surface_get_toplevel(s->window);
  xdg_toplevel_add_listener(s->toplevel, &TOPLEVEL, s.get());
  xdg_toplevel_set_title(s->toplevel, "bz-frame-counter");
  xdg_toplevel_set_fullscreen(s->toplevel, nullptr);
  wl_surface_commit(s->surface);
  State* raw = s.get();
  if (!dispatch_until(s->display, [raw] {
        return raw->configured && raw->asked_width > 0 && raw->asked_height > 0;
      })) {
    return fail("Wayland sunucusu tam ekran pencereye boyut vermedi");
  }
  s->width = s->asked_width;
  s->height = s->asked_height;

  const std::size_t frame_bytes = static_cast<std::size_t>(s->width) * s->height * 4;
  s->memory_size = frame_bytes * BUFFERS;
  s->memory_fd = memfd_create("bz-frame-counter", MFD_CLOEXEC);
  if (s->memory_fd < 0 || ftruncate(s->memory_fd, static_cast<off_t>(s->memory_size)) != 0) {
    return fail("paylaşılan bellek ayrılamadı");
  }
  s->memory =
      mmap(nullptr, s->memory_size, PROT_READ | PROT_WRITE, MAP_SHARED, s->memory_fd, 0);
  if (s->memory == MAP_FAILED) {
    s->memory = nullptr;
    return fail("paylaşılan bellek eşlenemedi");
  }
  s->pool = wl_shm_create_pool(s->shm, s->memory_fd, static_cast<std::int32_t>(s->memory_size));
  for (int i = 0; i < BUFFERS; ++i) {
    Buffer& b = s->buffers[static_cast<std::size_t>(i)];
    b.buffer = wl_shm_pool_create_buffer(s->pool, static_cast<std::int32_t>(frame_bytes) * i,
                                         s->width, s->height, s->width * 4,
                                         WL_SHM_FORMAT_XRGB8888);
    b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(s->memory) + frame_bytes * i);
    wl_buffer_add_listener(b.buffer, &BUFFER, &b);
    b.stale.push_back({0, 0, s->width, s->height});
  }
  s->canvas.assign(static_cast<std::size_t>(s->width) * s->height, 0);
  s->damage.push_back({0, 0, s->width, s->height});
  return std::unique_ptr<WaylandScreen>(new WaylandScreen(std::move(s)));
}

WaylandScreen::WaylandScreen(std::unique_ptr<State> state) : s_(std::move(state)) {}
WaylandScreen::~WaylandScreen() = default;

int WaylandScreen::width() const { return s_->width; }
int WaylandScreen::height() const { return s_->height; }

void WaylandScreen::upload_scene(const Pixels& pixels, int width, int height) {
  s_->scene = pixels;
  s_->scene_width = width;
  s_->scene_height = height;
}

void WaylandScreen::show_scene(int source_x, int source_y, int top) {
  State& s = *s_;
  if (s.scene.empty() || top >= s.height) return;
  const int columns = std::max(0, std::min(s.width, s.scene_width - source_x));
  for (int y = top; y < s.height && source_y + (y - top) < s.scene_height; ++y) {
    const auto* from = s.scene.data() +
                       static_cast<std::size_t>(source_y + (y - top)) * s.scene_width + source_x;
    std::memcpy(s.canvas.data() + static_cast<std::size_t>(y) * s.width, from,
                static_cast<std::size_t>(columns) * 4);
  }
  s.damage.push_back({0, top, s.width, s.height - top});
}

void WaylandScreen::put(const Pixels& pixels, int x, int y, int width, int height) {
  State& s = *s_;
  const int columns = std::min(width, s.width - x);
  if (x < 0 || y < 0 || columns <= 0) return;
  for (int row = 0; row < height && y + row < s.height; ++row) {
    std::memcpy(s.canvas.data() + static_cast<std::size_t>(y + row) * s.width + x,
                pixels.data() + static_cast<std::size_t>(row) * width,
                static_cast<std::size_t>(columns) * 4);
  }
  s.damage.push_back({x, y, columns, std::min(height, s.height - y)});
}

bool WaylandScreen::sync() {
  State& s = *s_;
  if (!s.damage.empty()) {
    Buffer* free = nullptr;
    // The compositor hands a buffer back once it has taken its pixels, normally before the next
    // paint: waiting here is the exception.
    if (!dispatch_until(s.display, [&] {
          for (auto& b : s.buffers) {
            if (!b.busy) {
              free = &b;
              return true;
            }
          }
          return false;
        })) {
      return false;
    }
    free->stale.insert(free->stale.end(), s.damage.begin(), s.damage.end());
    for (const Rect& r : free->stale) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * s.width + r.x;
        std::memcpy(free->pixels + at, s.canvas.data() + at, static_cast<std::size_t>(r.width) * 4);
      }
    }
    free->stale.clear();
    for (auto& b : s.buffers) {
      if (&b == free) continue;
      b.stale.insert(b.stale.end(), s.damage.begin(), s.damage.end());
      // A buffer left unused for long is simply rewritten whole when its turn comes.
      if (b.stale.size() > 16) b.stale.assign(1, Rect{0, 0, s.width, s.height});
    }
    if (s.configure_pending) {
      xdg_surface_ack_configure(s.window, s.configure_serial);
      s.configure_pending = false;
    }
    wl_surface_attach(s.surface, free->buffer, 0, 0);
    for (const Rect& r : s.damage) wl_surface_damage(s.surface, r.x, r.y, r.width, r.height);
    s.damage.clear();
    wl_surface_commit(s.surface);
    free->busy = true;
  }
  return wl_display_roundtrip(s.display) >= 0;
}

}  // namespace bz::frame_counter
