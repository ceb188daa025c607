// The remote-desktop session of GNOME's compositor over sd-bus. sd-bus rather than GDBus: the
// program already links libsystemd for logind, and a plain blocking connection guarded by one
// mutex needs no GLib main loop on a thread of its own. The compositor shows no approval dialog
// for these interfaces: the host's own approval (or the device's unattended access) is the
// consent, as on X11.

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "ev/masaustu/desktop_bus.h"
#include "ev/masaustu/mutter_session.h"
#include "ortak/sd_bus_handles.h"

namespace bz::masaustu {
namespace {

using namespace std::chrono_literals;

constexpr const char* RD_NAME = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* RD_PATH = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* RD_SESSION = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* SC_NAME = "org.gnome.Mutter.ScreenCast";
constexpr const char* SC_PATH = "/org/gnome/Mutter/ScreenCast";
constexpr const char* SC_SESSION = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* SC_STREAM = "org.gnome.Mutter.ScreenCast.Stream";
constexpr const char* DC_NAME = "org.gnome.Mutter.DisplayConfig";
constexpr const char* DC_PATH = "/org/gnome/Mutter/DisplayConfig";
constexpr auto NODE_WAIT = 10s;
// "metadata": the cursor is not painted into the picture but sent beside it.
constexpr std::uint32_t CURSOR_MODE_METADATA = 2;

using sdbus::Bus;
using sdbus::BusError;
using sdbus::Message;
using sdbus::Slot;

// How long one step of a clipboard transfer (a pipe ready to read or write) may take.
constexpr auto PIPE_STEP = 2s;
// How often the clipboard's bus reader looks for what another thread's call left queued.
constexpr int PUMP_POLL_MS = 50;

// Waits until the descriptor is ready for `events`, at most `limit`.
bool ready(int fd, short events, std::chrono::milliseconds limit) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = poll(&p, 1, static_cast<int>(limit.count()));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// Writes everything into the pipe (non-blocking or not), each step within PIPE_STEP.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!ready(fd, POLLOUT, PIPE_STEP)) return false;
    } else {
      return false;
    }
  }
  return true;
}

Error refused(std::string_view what, const std::string& detail) {
  std::cerr << "masaustu: " << what << ": " << detail << std::endl;
  return fail("Ekran paylaşılamadı: masaüstü oturumu uzaktan erişim oturumunu açmadı.");
}

// DisplayConfig's "layout-mode": whether logical monitors are laid out in logical pixels (a
// monitor at scale 2 covers half its pixels each way) or in the monitors' own pixels.
constexpr std::uint32_t LAYOUT_MODE_LOGICAL = 1;

// A monitor of DisplayConfig: its connector and current mode.
struct PhysicalMonitor {
  std::string connector;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// DisplayConfig.GetCurrentState:
// (u, a((ssss)a(siiddada{sv})a{sv}), a(iiduba(ssss)a{sv}), a{sv}).
// A logical monitor's layout size is its mode's (on its side when rotated), divided by its scale
// only when the layout counts logical pixels; the screen-cast stream of a monitor carries the
// monitor's own pixels either way, which is what `stream_width` and `stream_height` say.
Result<std::vector<RemoteMonitor>> read_layout(sd_bus_message* m) {
  std::map<std::string, PhysicalMonitor> physical;
  std::uint32_t serial = 0;
  int r = sd_bus_message_read(m, "u", &serial);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}")) > 0) {
    PhysicalMonitor mon;
    const char *connector, *vendor, *product, *serial_text;
    r = sd_bus_message_read(m, "(ssss)", &connector, &vendor, &product, &serial_text);
    if (r >= 0) mon.connector = connector;
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "(siiddada{sv})");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "siiddada{sv}")) > 0) {
      const char* id;
      std::int32_t w = 0, h = 0;
      double refresh = 0, preferred_scale = 0;
      r = sd_bus_message_read(m, "siidd", &id, &w, &h, &refresh, &preferred_scale);
      if (r >= 0) r = sd_bus_message_skip(m, "ad");
      bool current = false;
      if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
      while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key;
        r = sd_bus_message_read(m, "s", &key);
        if (r >= 0 && std::string_view(key) == "is-current") {
          int b = 0;
          r = sd_bus_message_read(m, "v", "b", &b);
          current = b != 0;
        } else if (r >= 0) {
          r = sd_bus_message_skip(m, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
      }
      if (r >= 0) r = sd_bus_message_exit_container(m);  // a{sv}
      if (r >= 0) r = sd_bus_message_exit_container(m);  // the mode
      if (r >= 0 && current) {
        mon.width = w;
        mon.height = h;
      }
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);  // modes
    if (r >= 0) r = sd_bus_message_skip(m, "a{sv}");
    if (r >= 0) r = sd_bus_message_exit_container(m);  // the monitor
    if (r >= 0 && mon.width > 0) physical[mon.connector] = mon;
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);

  std::vector<RemoteMonitor> out;
  std::vector<double> scales;
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "(iiduba(ssss)a{sv})");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "iiduba(ssss)a{sv}")) > 0) {
    std::int32_t x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    int primary = 0;
    r = sd_bus_message_read(m, "iidub", &x, &y, &scale, &transform, &primary);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "(ssss)");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "ssss")) > 0) {
      const char *connector, *vendor, *product, *serial_text;
      r = sd_bus_message_read(m, "ssss", &connector, &vendor, &product, &serial_text);
      if (r >= 0) r = sd_bus_message_exit_container(m);
      const auto p = physical.find(connector == nullptr ? "" : connector);
      if (r < 0 || p == physical.end()) continue;
      // A rotated monitor lies on its side in the layout.
      std::int32_t w = p->second.width, h = p->second.height;
      if (transform % 2 == 1) std::swap(w, h);
      RemoteMonitor mon;
      mon.screen.name = p->second.connector;
      mon.screen.left = x;
      mon.screen.top = y;
      mon.screen.width = static_cast<std::uint32_t>(std::max(w, 1));
      mon.screen.height = static_cast<std::uint32_t>(std::max(h, 1));
      mon.screen.primary = primary != 0;
      mon.stream_width = mon.screen.width;
      mon.stream_height = mon.screen.height;
      out.push_back(std::move(mon));
      scales.push_back(scale);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);  // monitors
    if (r >= 0) r = sd_bus_message_skip(m, "a{sv}");
    if (r >= 0) r = sd_bus_message_exit_container(m);  // the logical monitor
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);  // logical monitors
  // The compositor's properties; without "layout-mode" the layout counts logical pixels.
  std::uint32_t layout_mode = LAYOUT_MODE_LOGICAL;
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    if (r >= 0 && std::string_view(key) == "layout-mode") {
      r = sd_bus_message_read(m, "v", "u", &layout_mode);
    } else if (r >= 0) {
      r = sd_bus_message_skip(m, "v");
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r < 0) return fail("Ekran düzeni okunamadı.");
  if (layout_mode == LAYOUT_MODE_LOGICAL) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (scales[i] <= 0) continue;
      baglanti::ScreenEntry& screen = out[i].screen;
      screen.width = static_cast<std::uint32_t>(
          std::max<long>(std::lround(out[i].stream_width / scales[i]), 1));
      screen.height = static_cast<std::uint32_t>(
          std::max<long>(std::lround(out[i].stream_height / scales[i]), 1));
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) out[i].screen.output = static_cast<std::uint32_t>(i);
  return out;
}

class MutterSessionLinux final : public WaylandSession {
 public:
  static Result<std::shared_ptr<MutterSessionLinux>> start() {
    auto bus = open_desktop_bus();
    if (!bus) return Error{bus.error()};
    auto self = std::shared_ptr<MutterSessionLinux>(new MutterSessionLinux(std::move(*bus)));
    if (auto done = self->set_up(); !done) return Error{done.error()};
    return self;
  }

  ~MutterSessionLinux() override {
    if (reader_.joinable()) {
      stop_reader_ = true;
      reader_.join();
    }
    std::lock_guard lock(mutex_);
    if (!rd_path_.empty() && !ended_) {
      BusError error;
      sd_bus_call_method(bus_.get(), RD_NAME, rd_path_.c_str(), RD_SESSION, "Stop", &error.e,
                         nullptr, "");
    }
  }

  const std::vector<RemoteMonitor>& monitors() const override { return monitors_; }

  // A session the compositor closed because a recorded monitor went away is no end of the
  // sharing: the layout changed, and a new session takes its place.
  std::optional<std::string> ended() override {
    std::lock_guard lock(mutex_);
    pump();
    if (!ended_) return std::nullopt;
    if (!bus_gone_ && !layout_changed_ && !close_compared_) {
      close_compared_ = true;
      compare_layout();
    }
    if (!bus_gone_ && layout_changed_) return std::nullopt;
    return std::string(TEXT_SCREEN_NOT_SHARED);
  }

  bool layout_changed() override {
    std::lock_guard lock(mutex_);
    pump();
    if (!layout_changed_ && monitors_signalled_ && !bus_gone_) compare_layout();
    return layout_changed_;
  }

  void pointer_absolute(const std::string& stream_path, double x, double y) override {
    send("NotifyPointerMotionAbsolute", "sdd", stream_path.c_str(), x, y);
  }
  void pointer_relative(double dx, double dy) override {
    send("NotifyPointerMotionRelative", "dd", dx, dy);
  }
  void pointer_button(std::int32_t evdev_button, bool down) override {
    send("NotifyPointerButton", "ib", evdev_button, static_cast<int>(down));
  }
  void pointer_wheel(std::int32_t steps) override {
    send("NotifyPointerAxisDiscrete", "ui", std::uint32_t{0}, steps);  // 0: the vertical axis
  }
  void keyboard_keycode(std::uint32_t evdev_keycode, bool down) override {
    send("NotifyKeyboardKeycode", "ub", evdev_keycode, static_cast<int>(down));
  }

  Result<void> enable_clipboard() override {
    std::lock_guard lock(mutex_);
    if (clipboard_on_) return {};
    if (ended_) return fail(std::string(TEXT_SCREEN_NOT_SHARED));
    sd_bus* bus = bus_.get();
    sd_bus_slot* slot = nullptr;
    sd_bus_match_signal(bus, &slot, RD_NAME, rd_path_.c_str(), RD_SESSION,
                        "SelectionOwnerChanged", &on_selection_owner, this);
    slots_.emplace_back(slot);
    slot = nullptr;
    sd_bus_match_signal(bus, &slot, RD_NAME, rd_path_.c_str(), RD_SESSION, "SelectionTransfer",
                        &on_selection_transfer, this);
    slots_.emplace_back(slot);
    BusError error;
    if (sd_bus_call_method(bus, RD_NAME, rd_path_.c_str(), RD_SESSION, "EnableClipboard",
                           &error.e, nullptr, "a{sv}", 0) < 0) {
      std::cerr << "masaustu: EnableClipboard: " << error.text() << std::endl;
      return fail("Pano paylaşılamadı: masaüstü oturumu panoya erişim vermedi.");
    }
    clipboard_on_ = true;
    reader_ = std::thread([this] { read_bus(); });
    return {};
  }

  SelectionOffer selection() override {
    std::lock_guard lock(mutex_);
    return offer_;
  }

  std::optional<std::string> read_selection(const std::string& mime, std::size_t max_bytes,
                                            std::chrono::milliseconds limit) override {
    int fd = -1;
    // The compositor takes one read at a time and lets the last one go only after it has
    // finished relaying it: a read refused as parallel is asked again, within the limit.
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::unique_lock lock(mutex_);
      if (ended_ || !clipboard_on_) return std::nullopt;
      // What this session offers is at hand; the compositor need not carry it back to us.
      if (offer_.ours) {
        for (const auto& [type, bytes] : content_) {
          if (type == mime) return bytes.substr(0, max_bytes);
        }
        return std::nullopt;
      }
      BusError error;
      sd_bus_message* reply = nullptr;
      if (sd_bus_call_method(bus_.get(), RD_NAME, rd_path_.c_str(), RD_SESSION, "SelectionRead",
                             &error.e, &reply, "s", mime.c_str()) < 0) {
        const bool busy = error.text().find("parallel") != std::string::npos;
        if (busy && std::chrono::steady_clock::now() < give_up) {
          lock.unlock();
          std::this_thread::sleep_for(std::chrono::milliseconds(PUMP_POLL_MS));
          continue;
        }
        std::cerr << "masaustu: SelectionRead " << mime << ": " << error.text() << std::endl;
        return std::nullopt;
      }
      Message answer(reply);
      int given = -1;
      if (sd_bus_message_read(answer.get(), "h", &given) < 0 || given < 0) return std::nullopt;
      fd = fcntl(given, F_DUPFD_CLOEXEC, 3);  // the message closes its own copy
      if (fd < 0) return std::nullopt;
      break;
    }
    // The owner writes while the compositor relays: read without the session's lock, so the
    // bus reader keeps serving meanwhile.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string data;
    bool complete = false;
    char buffer[65536];
    while (data.size() < max_bytes) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        complete = true;
        break;
      } else if (errno == EINTR) {
        continue;
      } else if (errno != EAGAIN || !ready(fd, POLLIN, limit)) {
        break;
      }
    }
    ::close(fd);
    if (data.size() >= max_bytes) {
      data.resize(max_bytes);
      complete = true;  // as much as is kept of it
    }
    if (!complete) return std::nullopt;
    return data;
  }

  Result<std::uint32_t> set_selection(
      std::vector<std::pair<std::string, std::string>> content) override {
    std::lock_guard lock(mutex_);
    if (ended_ || !clipboard_on_) return fail(std::string(TEXT_SCREEN_NOT_SHARED));
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, RD_NAME, rd_path_.c_str(), RD_SESSION,
                                       "SetSelection") < 0) {
      return fail("Pano yazılamadı.");
    }
    Message call(raw);
    std::vector<const char*> types;
    for (const auto& entry : content) types.push_back(entry.first.c_str());
    types.push_back(nullptr);
    int r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_open_container(call.get(), 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(call.get(), "s", "mime-types");
    if (r >= 0) r = sd_bus_message_open_container(call.get(), 'v', "as");
    if (r >= 0) r = sd_bus_message_append_strv(call.get(), const_cast<char**>(types.data()));
    if (r >= 0) r = sd_bus_message_close_container(call.get());
    if (r >= 0) r = sd_bus_message_close_container(call.get());
    if (r >= 0) r = sd_bus_message_close_container(call.get());
    // Ready before the call: the first pastes may be asked for as soon as the compositor has it.
    content_ = content;
    BusError error;
    if (r >= 0) r = sd_bus_call(bus_.get(), call.get(), 0, &error.e, nullptr);
    if (r < 0) {
      std::cerr << "masaustu: SetSelection: " << error.text() << std::endl;
      return fail("Pano yazılamadı: masaüstü oturumu panoyu almadı.");
    }
    // Owner changes the compositor sent before taking ours came before its answer and wait in
    // the queue: counted first, so they cannot mark our content as somebody else's afterwards.
    pump();
    offer_.mime_types.clear();
    for (const auto& entry : content) offer_.mime_types.push_back(entry.first);
    offer_.ours = true;
    ++offer_.changes;
    return offer_.changes;
  }

 private:
  explicit MutterSessionLinux(Bus bus) : bus_(std::move(bus)) {}

  // Input goes out at once and nothing waits for the compositor's answer: a call that waited
  // held every later event until a loaded compositor had answered the one before, so a key's
  // release reached it only after that answer, and one later than the keyboard's repeat delay
  // makes the focused program repeat the key. The bus keeps the calls in order; an answer that
  // is an error is read with the next pump and written to the log.
  template <class... Args>
  void send(const char* method, const char* types, Args... args) {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    const int r = sd_bus_call_method_async(bus_.get(), nullptr, RD_NAME, rd_path_.c_str(),
                                           RD_SESSION, method, &on_input_answer,
                                           const_cast<char*>(method), types, args...);
    if (r < 0) {
      std::cerr << "masaustu: " << method << ": " << std::to_string(r) << std::endl;
      return;
    }
    sd_bus_flush(bus_.get());
  }

  static int on_input_answer(sd_bus_message* reply, void* method, sd_bus_error*) {
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
      std::cerr << "masaustu: " << static_cast<const char*>(method) << ": "
                << (e->message ? e->message : (e->name ? e->name : "")) << std::endl;
    }
    return 0;
  }

  // The compositor says only that something about its monitors changed: the layout is read again
  // and compared, so a change that leaves every monitor where it was keeps the session.
  void compare_layout() {
    monitors_signalled_ = false;
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus_.get(), DC_NAME, DC_PATH, DC_NAME, "GetCurrentState", &error.e,
                           &reply, "") < 0) {
      std::cerr << "cekirdek: ekran düzeni alınamadı: " << error.text() << std::endl;
      return;
    }
    Message state(reply);
    const auto layout = read_layout(state.get());
    if (!layout) return;
    const auto same = [](const RemoteMonitor& a, const RemoteMonitor& b) {
      return a.screen == b.screen;
    };
    layout_changed_ = !std::equal(layout->begin(), layout->end(), monitors_.begin(),
                                  monitors_.end(), same);
    if (layout_changed_) {
      std::cerr << "cekirdek: ekranlar değişti (" << monitors_.size() << " → " << layout->size()
                << "), ekran paylaşımı yeni düzenle yeniden kuruluyor" << std::endl;
    }
  }

  // Runs what has arrived; the signal handlers set ended_ and the nodes.
  void pump() {
    for (int i = 0; i < 1000; ++i) {
      const int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) {
        ended_ = bus_gone_ = true;  // the bus itself is gone
        return;
      }
      if (r == 0) return;
    }
  }

  // The clipboard's bus reader: runs what arrives, and every PUMP_POLL_MS what another thread's
  // call may have left queued, never holding the lock while it waits.
  void read_bus() {
    while (!stop_reader_) {
      int fd = -1;
      short events = POLLIN;
      {
        std::lock_guard lock(mutex_);
        pump();
        if (ended_) return;
        fd = sd_bus_get_fd(bus_.get());
        const int e = sd_bus_get_events(bus_.get());
        if (e > 0) events = static_cast<short>(e);
      }
      if (fd < 0) return;
      pollfd p{fd, events, 0};
      poll(&p, 1, PUMP_POLL_MS);
    }
  }

  Result<void> set_up() {
    std::lock_guard lock(mutex_);
    sd_bus* bus = bus_.get();
    // The compositor leaving the bus ends the session as surely as its Closed signal.
    sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged", &on_owner_changed, this);

    // Watched before the layout is read: a change meanwhile is not missed.
    sd_bus_match_signal(bus, nullptr, DC_NAME, DC_PATH, DC_NAME, "MonitorsChanged",
                        &on_monitors_changed, this);

    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, DC_NAME, DC_PATH, DC_NAME, "GetCurrentState", &error.e, &reply,
                           "") < 0) {
      return refused("ekran düzeni alınamadı", error.text());
    }
    Message state(reply);
    auto layout = read_layout(state.get());
    if (!layout || layout->empty()) return refused("ekran düzeni", "boş ya da okunamadı");
    monitors_ = std::move(*layout);

    reply = nullptr;
    if (sd_bus_call_method(bus, RD_NAME, RD_PATH, RD_NAME, "CreateSession", &error.e, &reply,
                           "") < 0) {
      return refused("uzaktan masaüstü oturumu açılamadı", error.text());
    }
    Message created(reply);
    const char* path = nullptr;
    if (sd_bus_message_read(created.get(), "o", &path) < 0) return refused("CreateSession", "yanıt");
    rd_path_ = path;
    sd_bus_match_signal(bus, nullptr, RD_NAME, rd_path_.c_str(), RD_SESSION, "Closed",
                        &on_closed, this);

    char* session_id = nullptr;
    if (sd_bus_get_property_string(bus, RD_NAME, rd_path_.c_str(), RD_SESSION, "SessionId",
                                   &error.e, &session_id) < 0) {
      return refused("SessionId", error.text());
    }
    const std::string id(session_id);
    std::free(session_id);

    reply = nullptr;
    if (sd_bus_call_method(bus, SC_NAME, SC_PATH, SC_NAME, "CreateSession", &error.e, &reply,
                           "a{sv}", 1, "remote-desktop-session-id", "s", id.c_str()) < 0) {
      return refused("ekran yayını oturumu açılamadı", error.text());
    }
    Message cast(reply);
    const char* cast_path = nullptr;
    if (sd_bus_message_read(cast.get(), "o", &cast_path) < 0) return refused("ScreenCast", "yanıt");
    const std::string sc_path = cast_path;

    for (RemoteMonitor& mon : monitors_) {
      reply = nullptr;
      if (sd_bus_call_method(bus, SC_NAME, sc_path.c_str(), SC_SESSION, "RecordMonitor", &error.e,
                             &reply, "sa{sv}", mon.screen.name.c_str(), 1, "cursor-mode", "u",
                             CURSOR_MODE_METADATA) < 0) {
        return refused("RecordMonitor " + mon.screen.name, error.text());
      }
      Message recorded(reply);
      const char* stream = nullptr;
      if (sd_bus_message_read(recorded.get(), "o", &stream) < 0) return refused("RecordMonitor", "yanıt");
      mon.stream_path = stream;
      sd_bus_slot* slot = nullptr;
      sd_bus_match_signal(bus, &slot, SC_NAME, mon.stream_path.c_str(), SC_STREAM,
                          "PipeWireStreamAdded", &on_stream_added, this);
      slots_.emplace_back(slot);
    }

    if (sd_bus_call_method(bus, RD_NAME, rd_path_.c_str(), RD_SESSION, "Start", &error.e, nullptr,
                           "") < 0) {
      return refused("uzaktan masaüstü oturumu başlatılamadı", error.text());
    }
    // The session's virtual keyboard brings its keymap to the seat with its first key, and a
    // client that has the focus then drops that key while it takes the keymap (the technician's
    // first typed letter went missing). A left Shift pressed and released now, before anyone
    // types, does that swap with nothing lost.
    constexpr std::uint32_t KEY_LEFTSHIFT = 42;
    for (const int down : {1, 0}) {
      sd_bus_call_method(bus, RD_NAME, rd_path_.c_str(), RD_SESSION, "NotifyKeyboardKeycode",
                         &error.e, nullptr, "ub", KEY_LEFTSHIFT, down);
    }

    const auto deadline = std::chrono::steady_clock::now() + NODE_WAIT;
    while (!all_nodes_known()) {
      pump();
      if (ended_) return refused("oturum", "başlarken kapandı");
      if (all_nodes_known()) break;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= 0s) return refused("PipeWire akışı", "10 saniyede gelmedi");
      sd_bus_wait(bus, static_cast<std::uint64_t>(
                           std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
    }
    return {};
  }

  bool all_nodes_known() const {
    for (const RemoteMonitor& m : monitors_) {
      if (m.pipewire_node == 0) return false;
    }
    return true;
  }

  static int on_stream_added(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<MutterSessionLinux*>(data);
    std::uint32_t node = 0;
    if (sd_bus_message_read(m, "u", &node) < 0) return 0;
    const std::string_view path = sd_bus_message_get_path(m);
    for (RemoteMonitor& mon : self->monitors_) {
      if (mon.stream_path == path) mon.pipewire_node = node;
    }
    return 0;
  }

  // SelectionOwnerChanged(a{sv}): "mime-types" (as), "session-is-owner" (b).
  static int on_selection_owner(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<MutterSessionLinux*>(data);
    std::vector<std::string> types;
    bool ours = false;
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      r = sd_bus_message_read(m, "s", &key);
      if (r >= 0 && std::string_view(key) == "mime-types") {
        // The compositor sends the list wrapped in a structure, "(as)"; a bare "as" is taken too.
        char** list = nullptr;
        char type = 0;
        const char* contents = nullptr;
        r = sd_bus_message_peek_type(m, &type, &contents);
        const bool wrapped = r >= 0 && contents != nullptr && std::string_view(contents) == "(as)";
        if (r >= 0) r = sd_bus_message_enter_container(m, 'v', wrapped ? "(as)" : "as");
        if (r >= 0 && wrapped) r = sd_bus_message_enter_container(m, 'r', "as");
        if (r >= 0) r = sd_bus_message_read_strv(m, &list);
        if (r >= 0 && wrapped) r = sd_bus_message_exit_container(m);
        if (r >= 0) r = sd_bus_message_exit_container(m);
        for (char** t = list; t && *t; ++t) {
          types.emplace_back(*t);
          std::free(*t);
        }
        std::free(list);
      } else if (r >= 0 && std::string_view(key) == "session-is-owner") {
        int b = 0;
        r = sd_bus_message_read(m, "v", "b", &b);
        ours = b != 0;
      } else if (r >= 0) {
        r = sd_bus_message_skip(m, "v");
      }
      if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r < 0) return 0;
    // This session's own writes were counted when made; the compositor's word on them adds none.
    if (ours) return 0;
    SelectionOffer& offer = self->offer_;
    ++offer.changes;
    offer.mime_types = std::move(types);
    offer.ours = false;
    return 0;
  }

  // SelectionTransfer(s mime, u serial): another program pastes what this session offers. Every
  // request is answered, a type we lack with a failed transfer, so no reader is left waiting.
  static int on_selection_transfer(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<MutterSessionLinux*>(data);
    const char* mime = nullptr;
    std::uint32_t serial = 0;
    if (sd_bus_message_read(m, "su", &mime, &serial) < 0) return 0;
    const std::string* bytes = nullptr;
    for (const auto& [type, content] : self->content_) {
      if (type == mime) bytes = &content;
    }
    bool written = false;
    BusError error;
    if (bytes != nullptr) {
      sd_bus_message* reply = nullptr;
      if (sd_bus_call_method(self->bus_.get(), RD_NAME, self->rd_path_.c_str(), RD_SESSION,
                             "SelectionWrite", &error.e, &reply, "u", serial) >= 0) {
        Message answer(reply);
        int fd = -1;
        if (sd_bus_message_read(answer.get(), "h", &fd) >= 0 && fd >= 0) {
          written = write_all(fd, *bytes);
        }
        // The descriptor closes with its message, before the done: the reader sees the end.
      } else {
        std::cerr << "masaustu: SelectionWrite: " << error.text() << std::endl;
      }
    }
    sd_bus_call_method(self->bus_.get(), RD_NAME, self->rd_path_.c_str(), RD_SESSION,
                       "SelectionWriteDone", nullptr, nullptr, "ub", serial,
                       static_cast<int>(written));
    return 0;
  }

  static int on_monitors_changed(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<MutterSessionLinux*>(data)->monitors_signalled_ = true;
    return 0;
  }

  static int on_closed(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<MutterSessionLinux*>(data)->ended_ = true;
    return 0;
  }

  static int on_owner_changed(sd_bus_message* m, void* data, sd_bus_error*) {
    const char *name, *old_owner, *new_owner;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::string_view(name) == RD_NAME && *new_owner == '\0') {
      auto* self = static_cast<MutterSessionLinux*>(data);
      self->ended_ = self->bus_gone_ = true;
    }
    return 0;
  }

  std::mutex mutex_;  // the bus and everything below
  Bus bus_;
  std::vector<Slot> slots_;
  std::string rd_path_;
  std::vector<RemoteMonitor> monitors_;  // fixed once set_up() returned
  bool ended_ = false;
  bool bus_gone_ = false;            // the compositor left the bus, or the bus broke
  bool monitors_signalled_ = false;  // MonitorsChanged came since the layout was last compared
  bool layout_changed_ = false;
  bool close_compared_ = false;  // the layout was compared once the session was closed
  // The clipboard: on once enabled, then read by reader_.
  bool clipboard_on_ = false;
  SelectionOffer offer_;
  // What this session offers; the compositor asks for it only while the session owns the
  // clipboard, so it may outlive the ownership.
  std::vector<std::pair<std::string, std::string>> content_;
  std::atomic<bool> stop_reader_{false};
  std::thread reader_;
};

}  // namespace

Result<std::shared_ptr<WaylandSession>> start_mutter_session() {
  auto started = MutterSessionLinux::start();
  if (!started) return Error{started.error()};
  return std::shared_ptr<WaylandSession>(std::move(*started));
}

}  // namespace bz::masaustu
