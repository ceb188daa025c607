// The remote-desktop session of GNOME's compositor over sd-bus. sd-bus rather than GDBus: the
// program already links libsystemd for logind, and a plain blocking connection guarded by one
// mutex needs no GLib main loop on a thread of its own. The compositor shows no approval dialog
// for these interfaces: the host's own approval (or the device's unattended access) is the
// consent, as on X11.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <utility>

#include "ev/cekirdek/mutter_session.h"

namespace bz::cekirdek {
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

struct BusCloser {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An sd_bus_error freed on every path.
struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&e); }
  std::string text() const { return e.message ? e.message : (e.name ? e.name : ""); }
};

Error refused(std::string_view what, const std::string& detail) {
  std::cerr << "cekirdek: " << what << ": " << detail << std::endl;
  return fail("Ekran paylaşılamadı: masaüstü oturumu uzaktan erişim oturumunu açmadı.");
}

// A monitor of DisplayConfig: its connector and current mode.
struct PhysicalMonitor {
  std::string connector;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// DisplayConfig.GetCurrentState:
// (u, a((ssss)a(siiddada{sv})a{sv}), a(iiduba(ssss)a{sv}), a{sv}).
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
      // A rotated monitor lies on its side in the layout; a scaled one covers fewer layout pixels.
      std::int32_t w = p->second.width, h = p->second.height;
      if (transform % 2 == 1) std::swap(w, h);
      if (scale > 0) {
        w = static_cast<std::int32_t>(std::lround(w / scale));
        h = static_cast<std::int32_t>(std::lround(h / scale));
      }
      RemoteMonitor mon;
      mon.screen.name = p->second.connector;
      mon.screen.left = x;
      mon.screen.top = y;
      mon.screen.width = static_cast<std::uint32_t>(std::max(w, 1));
      mon.screen.height = static_cast<std::uint32_t>(std::max(h, 1));
      mon.screen.primary = primary != 0;
      out.push_back(std::move(mon));
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);  // monitors
    if (r >= 0) r = sd_bus_message_skip(m, "a{sv}");
    if (r >= 0) r = sd_bus_message_exit_container(m);  // the logical monitor
  }
  if (r < 0) return fail("Ekran düzeni okunamadı.");
  for (std::size_t i = 0; i < out.size(); ++i) out[i].screen.output = static_cast<std::uint32_t>(i);
  return out;
}

class MutterSessionLinux final : public MutterSession {
 public:
  static Result<std::shared_ptr<MutterSessionLinux>> start() {
    sd_bus* raw = nullptr;
    if (const int r = sd_bus_open_user(&raw); r < 0) {
      return refused("oturum veri yoluna bağlanılamadı", std::to_string(r));
    }
    auto self = std::shared_ptr<MutterSessionLinux>(new MutterSessionLinux(Bus(raw)));
    if (auto done = self->set_up(); !done) return Error{done.error()};
    return self;
  }

  ~MutterSessionLinux() override {
    std::lock_guard lock(mutex_);
    if (!rd_path_.empty() && !ended_) {
      BusError error;
      sd_bus_call_method(bus_.get(), RD_NAME, rd_path_.c_str(), RD_SESSION, "Stop", &error.e,
                         nullptr, "");
    }
  }

  const std::vector<RemoteMonitor>& monitors() const override { return monitors_; }

  std::optional<std::string> ended() override {
    std::lock_guard lock(mutex_);
    pump();
    if (!ended_) return std::nullopt;
    return std::string(TEXT_SCREEN_NOT_SHARED);
  }

  void pointer_absolute(const std::string& stream_path, double x, double y) override {
    send("NotifyPointerMotionAbsolute", "sdd", stream_path.c_str(), x, y);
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

 private:
  explicit MutterSessionLinux(Bus bus) : bus_(std::move(bus)) {}

  template <class... Args>
  void send(const char* method, const char* types, Args... args) {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    BusError error;
    if (sd_bus_call_method(bus_.get(), RD_NAME, rd_path_.c_str(), RD_SESSION, method, &error.e,
                           nullptr, types, args...) < 0) {
      std::cerr << "cekirdek: " << method << ": " << error.text() << std::endl;
    }
  }

  // Runs what has arrived; the signal handlers set ended_ and the nodes.
  void pump() {
    for (int i = 0; i < 1000; ++i) {
      const int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) {
        ended_ = true;  // the bus itself is gone
        return;
      }
      if (r == 0) return;
    }
  }

  Result<void> set_up() {
    std::lock_guard lock(mutex_);
    sd_bus* bus = bus_.get();
    // The compositor leaving the bus ends the session as surely as its Closed signal.
    sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged", &on_owner_changed, this);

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

  static int on_closed(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<MutterSessionLinux*>(data)->ended_ = true;
    return 0;
  }

  static int on_owner_changed(sd_bus_message* m, void* data, sd_bus_error*) {
    const char *name, *old_owner, *new_owner;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::string_view(name) == RD_NAME && *new_owner == '\0') {
      static_cast<MutterSessionLinux*>(data)->ended_ = true;
    }
    return 0;
  }

  std::mutex mutex_;  // the bus and everything below
  Bus bus_;
  std::vector<Slot> slots_;
  std::string rd_path_;
  std::vector<RemoteMonitor> monitors_;  // fixed once set_up() returned
  bool ended_ = false;
};

}  // namespace

Result<std::shared_ptr<MutterSession>> shared_mutter_session() {
  static std::mutex mutex;
  static std::weak_ptr<MutterSession> running;
  std::lock_guard lock(mutex);
  if (auto session = running.lock(); session && !session->ended()) return session;
  auto started = MutterSessionLinux::start();
  if (!started) return Error{started.error()};
  std::shared_ptr<MutterSession> session = std::move(*started);
  running = session;
  return session;
}

}  // namespace bz::cekirdek
