// The desktop portal's remote-desktop session over sd-bus, as the GNOME session beside it: one
// blocking connection guarded by one mutex. Each step of the portal is a request whose answer
// comes later as a Response signal on the request's object; the match for it is made before the
// call, on the object path the portal will use, so an early answer is not missed.

#include "ev/masaustu/portal_session.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ev/masaustu/desktop_bus.h"
#include "ortak/process_mode.h"
#include "ortak/sd_bus_handles.h"
#include "ortak/unique_fd.h"

namespace bz::masaustu {
namespace {

using namespace std::chrono_literals;

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* RD_IFACE = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* SC_IFACE = "org.freedesktop.portal.ScreenCast";
constexpr const char* REQUEST_IFACE = "org.freedesktop.portal.Request";
constexpr const char* SESSION_IFACE = "org.freedesktop.portal.Session";
constexpr const char* MUTTER_RD_NAME = "org.gnome.Mutter.RemoteDesktop";

constexpr std::uint32_t DEVICE_KEYBOARD = 1;
constexpr std::uint32_t DEVICE_POINTER = 2;
constexpr std::uint32_t SOURCE_MONITOR = 1;
// The portal's cursor modes are bits: 2 painted into the picture, 4 sent beside it.
constexpr std::uint32_t CURSOR_EMBEDDED = 2;
constexpr std::uint32_t CURSOR_METADATA = 4;
// The Response codes: 0 granted, 1 the person said no, 2 anything else.
constexpr std::uint32_t RESPONSE_REFUSED = 1;
// Steps that ask nobody answer at once; this bounds a portal that hangs.
constexpr auto STEP_LIMIT = 20s;
// A refusal (or no answer) stands this long: the capture, the input and the clipboard of one
// connection each ask for the session, and the person must not be asked once for each.
constexpr auto ANSWER_STANDS = 60s;

using sdbus::Bus;
using sdbus::BusError;
using sdbus::Message;
using sdbus::Slot;

// The dialog left unanswered: in the agent nobody is expected at the computer, and the
// technician is told that this desktop needs somebody there, not merely that time ran out.
std::string_view unanswered_text() {
  return agent_mode() ? TEXT_PORTAL_UNATTENDED : TEXT_PORTAL_UNANSWERED;
}

Error portal_refused(std::string_view what, const std::string& detail) {
  std::cerr << "cekirdek: portal: " << what << ": " << detail << std::endl;
  return fail("Ekran paylaşılamadı: masaüstü portalı uzaktan erişim oturumunu açmadı.");
}

// One entry of a request's options (a{sv}).
struct Option {
  const char* key;
  std::variant<std::uint32_t, bool, std::string> value;
};

int append_options(sd_bus_message* m, const std::vector<Option>& options) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const Option& o : options) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", o.key);
    if (r < 0) break;
    if (const auto* u = std::get_if<std::uint32_t>(&o.value)) {
      r = sd_bus_message_append(m, "v", "u", *u);
    } else if (const auto* b = std::get_if<bool>(&o.value)) {
      r = sd_bus_message_append(m, "v", "b", static_cast<int>(*b));
    } else {
      r = sd_bus_message_append(m, "v", "s", std::get<std::string>(o.value).c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// What Start's answer says of one stream.
struct PortalStream {
  std::uint32_t node = 0;
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
};

// What the answers carry; each step reads the keys it knows of and skips the rest.
struct Results {
  std::string session_handle;
  std::uint32_t devices = 0;
  std::vector<PortalStream> streams;
};

int read_pair(sd_bus_message* m, std::int32_t& a, std::int32_t& b) {
  int r = sd_bus_message_enter_container(m, 'v', "(ii)");
  if (r >= 0) r = sd_bus_message_read(m, "(ii)", &a, &b);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// streams: a(ua{sv}), each with "position" (ii) and "size" (ii) among others.
int read_streams(sd_bus_message* m, std::vector<PortalStream>& out) {
  int r = sd_bus_message_enter_container(m, 'v', "a(ua{sv})");
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "(ua{sv})");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "ua{sv}")) > 0) {
    PortalStream s;
    r = sd_bus_message_read(m, "u", &s.node);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      r = sd_bus_message_read(m, "s", &key);
      if (r >= 0 && std::string_view(key) == "position") {
        r = read_pair(m, s.x, s.y);
      } else if (r >= 0 && std::string_view(key) == "size") {
        r = read_pair(m, s.width, s.height);
      } else if (r >= 0) {
        r = sd_bus_message_skip(m, "v");
      }
      if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);  // a{sv}
    if (r >= 0) r = sd_bus_message_exit_container(m);  // the stream
    if (r >= 0) out.push_back(s);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

int read_results(sd_bus_message* m, Results& out) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    const std::string_view k = r >= 0 ? key : "";
    if (k == "session_handle") {
      const char* handle = nullptr;
      r = sd_bus_message_read(m, "v", "s", &handle);
      if (r >= 0) out.session_handle = handle;
    } else if (k == "devices") {
      r = sd_bus_message_read(m, "v", "u", &out.devices);
    } else if (k == "streams") {
      r = read_streams(m, out.streams);
    } else if (r >= 0) {
      r = sd_bus_message_skip(m, "v");
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

class PortalSessionLinux final : public WaylandSession {
 public:
  static Result<std::shared_ptr<PortalSessionLinux>> start(std::chrono::seconds answer_limit) {
    auto bus = open_desktop_bus();
    if (!bus) return Error{bus.error()};
    auto self = std::shared_ptr<PortalSessionLinux>(new PortalSessionLinux(std::move(*bus)));
    if (auto done = self->set_up(answer_limit); !done) return Error{done.error()};
    return self;
  }

  ~PortalSessionLinux() override {
    std::lock_guard lock(mutex_);
    if (!session_.empty() && !ended_) {
      sd_bus_call_method(bus_.get(), PORTAL_NAME, session_.c_str(), SESSION_IFACE, "Close",
                         nullptr, nullptr, "");
    }
  }

  const std::vector<RemoteMonitor>& monitors() const override { return monitors_; }

  std::optional<std::string> ended() override {
    std::lock_guard lock(mutex_);
    pump();
    if (!ended_) return std::nullopt;
    return std::string(TEXT_SCREEN_NOT_SHARED);
  }

  // The portal names a stream by its PipeWire node; the monitor's stream_path holds it.
  void pointer_absolute(const std::string& stream_path, double x, double y) override {
    for (const RemoteMonitor& m : monitors_) {
      if (m.stream_path != stream_path) continue;
      send("NotifyPointerMotionAbsolute", [&](sd_bus_message* call) {
        return sd_bus_message_append(call, "udd", m.pipewire_node, x, y);
      });
      return;
    }
  }
  void pointer_relative(double dx, double dy) override {
    send("NotifyPointerMotion", [&](sd_bus_message* call) {
      return sd_bus_message_append(call, "dd", dx, dy);
    });
  }
  void pointer_button(std::int32_t evdev_button, bool down) override {
    send("NotifyPointerButton", [&](sd_bus_message* call) {
      return sd_bus_message_append(call, "iu", evdev_button, std::uint32_t{down});
    });
  }
  void pointer_wheel(std::int32_t steps) override {
    send("NotifyPointerAxisDiscrete", [&](sd_bus_message* call) {
      return sd_bus_message_append(call, "ui", std::uint32_t{0}, steps);  // 0: vertical
    });
  }
  void keyboard_keycode(std::uint32_t evdev_keycode, bool down) override {
    send("NotifyKeyboardKeycode", [&](sd_bus_message* call) {
      return sd_bus_message_append(call, "iu", static_cast<std::int32_t>(evdev_keycode),
                                   std::uint32_t{down});
    });
  }

  // The session's streams live in a PipeWire connection the portal opens for this session only.
  UniqueFd pipewire_remote() override {
    std::lock_guard lock(mutex_);
    if (ended_) return {};
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus_.get(), PORTAL_NAME, PORTAL_PATH, SC_IFACE, "OpenPipeWireRemote",
                           &error.e, &reply, "oa{sv}", session_.c_str(), 0) < 0) {
      std::cerr << "cekirdek: portal: OpenPipeWireRemote: " << error.text() << std::endl;
      return {};
    }
    Message answer(reply);
    int given = -1;
    if (sd_bus_message_read(answer.get(), "h", &given) < 0 || given < 0) return {};
    return UniqueFd(fcntl(given, F_DUPFD_CLOEXEC, 3));  // the message closes its own copy
  }

 private:
  explicit PortalSessionLinux(Bus bus) : bus_(std::move(bus)) {}

  // Input: the session handle, empty options, then the method's own arguments.
  void send(const char* method, const std::function<int(sd_bus_message*)>& arguments) {
    std::lock_guard lock(mutex_);
    // The person may share the screen without allowing remote interaction.
    if (ended_ || !input_granted_) return;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, PORTAL_NAME, PORTAL_PATH, RD_IFACE,
                                       method) < 0) {
      return;
    }
    Message call(raw);
    int r = sd_bus_message_append(call.get(), "oa{sv}", session_.c_str(), 0);
    if (r >= 0) r = arguments(call.get());
    BusError error;
    if (r >= 0) r = sd_bus_call(bus_.get(), call.get(), 0, &error.e, nullptr);
    if (r < 0) std::cerr << "cekirdek: portal: " << method << ": " << error.text() << std::endl;
  }

  void pump() {
    for (int i = 0; i < 1000; ++i) {
      const int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) {
        ended_ = true;
        return;
      }
      if (r == 0) return;
    }
  }

  // One request: the call, then its Response within `limit`. The answer's code and results;
  // a failed call or a portal that does not answer in time is an error.
  struct Answer {
    std::uint32_t code = 2;
    Results results;
  };
  Result<Answer> request(const char* iface, const char* method,
                         const std::function<int(sd_bus_message*)>& arguments,
                         std::vector<Option> options, std::chrono::milliseconds limit,
                         std::string_view on_timeout) {
    const std::string token = "bz" + std::to_string(++tokens_);
    const std::string path =
        std::string("/org/freedesktop/portal/desktop/request/") + sender_ + "/" + token;
    Message response;
    sd_bus_slot* raw_slot = nullptr;
    if (sd_bus_match_signal(bus_.get(), &raw_slot, PORTAL_NAME, path.c_str(), REQUEST_IFACE,
                            "Response", &on_response, &response) < 0) {
      return portal_refused(method, "yanıt beklenemedi");
    }
    Slot slot(raw_slot);

    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, PORTAL_NAME, PORTAL_PATH, iface,
                                       method) < 0) {
      return portal_refused(method, "çağrı kurulamadı");
    }
    Message call(raw);
    options.push_back({"handle_token", token});
    int r = arguments(call.get());
    if (r >= 0) r = append_options(call.get(), options);
    BusError error;
    sd_bus_message* reply = nullptr;
    if (r >= 0) r = sd_bus_call(bus_.get(), call.get(), 0, &error.e, &reply);
    if (r < 0) return portal_refused(method, error.text());
    Message handle_reply(reply);
    const char* handle = nullptr;
    if (sd_bus_message_read(handle_reply.get(), "o", &handle) < 0) return portal_refused(method, "yanıt");
    // Portals older than the handle_token option name the object themselves.
    if (path != handle && !response) {
      slot.reset();
      raw_slot = nullptr;
      sd_bus_match_signal(bus_.get(), &raw_slot, PORTAL_NAME, handle, REQUEST_IFACE, "Response",
                          &on_response, &response);
      slot.reset(raw_slot);
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!response) {
      pump();
      if (response) break;
      if (ended_) return portal_refused(method, "portal veri yolundan ayrıldı");
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= 0s) {
        // The dialog goes away with its request.
        sd_bus_call_method(bus_.get(), PORTAL_NAME, handle, REQUEST_IFACE, "Close", nullptr,
                           nullptr, "");
        std::cerr << "cekirdek: portal: " << method << ": yanıt gelmedi" << std::endl;
        return fail(std::string(on_timeout));
      }
      sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(
                                  std::chrono::duration_cast<std::chrono::microseconds>(left)
                                      .count()));
    }
    Answer answer;
    if (sd_bus_message_read(response.get(), "u", &answer.code) < 0 ||
        read_results(response.get(), answer.results) < 0) {
      return portal_refused(method, "yanıt okunamadı");
    }
    return answer;
  }

  static int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* slot = static_cast<Message*>(data);
    if (!*slot) slot->reset(sd_bus_message_ref(m));
    return 0;
  }

  static int on_closed(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<PortalSessionLinux*>(data)->ended_ = true;
    return 0;
  }

  static int on_owner_changed(sd_bus_message* m, void* data, sd_bus_error*) {
    const char *name, *old_owner, *new_owner;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::string_view(name) == PORTAL_NAME && *new_owner == '\0') {
      static_cast<PortalSessionLinux*>(data)->ended_ = true;
    }
    return 0;
  }

  Result<void> set_up(std::chrono::seconds answer_limit) {
    std::lock_guard lock(mutex_);
    sd_bus* bus = bus_.get();
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr) {
      return portal_refused("veri yolu adı", "yok");
    }
    // ":1.42" is "1_42" in the request objects' paths.
    sender_ = unique + 1;
    std::replace(sender_.begin(), sender_.end(), '.', '_');
    sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged", &on_owner_changed, this);

    // The cursor beside the picture where the portal can, else painted into it.
    std::uint32_t cursor_modes = 0;
    BusError error;
    if (sd_bus_get_property_trivial(bus, PORTAL_NAME, PORTAL_PATH, SC_IFACE,
                                    "AvailableCursorModes", &error.e, 'u', &cursor_modes) < 0) {
      std::cerr << "cekirdek: portal: " << error.text() << std::endl;
      return fail(std::string(TEXT_NO_PORTAL));
    }
    const std::uint32_t cursor_mode =
        (cursor_modes & CURSOR_METADATA) != 0 ? CURSOR_METADATA : CURSOR_EMBEDDED;

    const auto no_arguments = [](sd_bus_message*) { return 0; };
    auto created = request(RD_IFACE, "CreateSession", no_arguments,
                           {{"session_handle_token", std::string("bz")}}, STEP_LIMIT,
                           "Ekran paylaşılamadı: masaüstü portalı yanıt vermedi.");
    if (!created) return Error{created.error()};
    if (created->code != 0 || created->results.session_handle.empty()) {
      return portal_refused("CreateSession", "yanıt " + std::to_string(created->code));
    }
    session_ = created->results.session_handle;
    sd_bus_match_signal(bus, nullptr, PORTAL_NAME, session_.c_str(), SESSION_IFACE, "Closed",
                        &on_closed, this);
    const auto on_session = [this](sd_bus_message* call) {
      return sd_bus_message_append(call, "o", session_.c_str());
    };

    auto devices = request(RD_IFACE, "SelectDevices", on_session,
                           {{"types", DEVICE_KEYBOARD | DEVICE_POINTER}}, STEP_LIMIT,
                           "Ekran paylaşılamadı: masaüstü portalı yanıt vermedi.");
    if (!devices) return Error{devices.error()};
    if (devices->code != 0) return portal_refused("SelectDevices", std::to_string(devices->code));

    auto sources = request(SC_IFACE, "SelectSources", on_session,
                           {{"types", SOURCE_MONITOR}, {"multiple", true},
                            {"cursor_mode", cursor_mode}},
                           STEP_LIMIT, "Ekran paylaşılamadı: masaüstü portalı yanıt vermedi.");
    if (!sources) return Error{sources.error()};
    if (sources->code != 0) return portal_refused("SelectSources", std::to_string(sources->code));

    // Here the portal asks the person at the screen.
    std::cerr << "cekirdek: masaüstü portalı ekrandaki kişiye soruyor" << std::endl;
    auto started = request(
        RD_IFACE, "Start",
        [this](sd_bus_message* call) {
          return sd_bus_message_append(call, "os", session_.c_str(), "");
        },
        {}, answer_limit, unanswered_text());
    if (!started) return Error{started.error()};
    if (started->code == RESPONSE_REFUSED) {
      std::cerr << "cekirdek: portal: ekrandaki kişi izin vermedi" << std::endl;
      return fail(std::string(TEXT_PORTAL_REFUSED));
    }
    if (started->code != 0) return portal_refused("Start", std::to_string(started->code));
    const Results& granted = started->results;
    input_granted_ = (granted.devices & (DEVICE_KEYBOARD | DEVICE_POINTER)) ==
                     (DEVICE_KEYBOARD | DEVICE_POINTER);
    if (!input_granted_) {
      std::cerr << "cekirdek: portal: ekrandaki kişi uzaktan fare ve klavyeye izin vermedi"
                << std::endl;
    }
    for (const PortalStream& s : granted.streams) {
      if (s.width <= 0 || s.height <= 0) continue;
      RemoteMonitor mon;
      mon.screen.name = "Ekran " + std::to_string(monitors_.size() + 1);
      mon.screen.left = s.x;
      mon.screen.top = s.y;
      mon.screen.width = static_cast<std::uint32_t>(s.width);
      mon.screen.height = static_cast<std::uint32_t>(s.height);
      mon.screen.primary = monitors_.empty();
      mon.screen.output = static_cast<std::uint32_t>(monitors_.size());
      mon.stream_path = std::to_string(s.node);
      mon.pipewire_node = s.node;
      monitors_.push_back(std::move(mon));
    }
    if (monitors_.empty()) return portal_refused("Start", "hiçbir ekran verilmedi");
    std::cerr << "cekirdek: masaüstü portalı " << monitors_.size() << " ekranı paylaştı"
              << std::endl;

    // As on GNOME's own interface: the first key brings the virtual keyboard's keymap, and the
    // window with the focus dropped that key while it took the keymap. Shift pressed and
    // released now makes that swap with nothing lost.
    constexpr std::int32_t KEY_LEFTSHIFT = 42;
    for (const std::uint32_t down : {1u, 0u}) {
      if (!input_granted_) break;
      sd_bus_call_method(bus, PORTAL_NAME, PORTAL_PATH, RD_IFACE, "NotifyKeyboardKeycode",
                         nullptr, nullptr, "oa{sv}iu", session_.c_str(), 0, KEY_LEFTSHIFT, down);
    }
    return {};
  }

  std::mutex mutex_;  // the bus and everything below
  Bus bus_;
  std::string sender_;
  std::string session_;
  unsigned tokens_ = 0;
  std::vector<RemoteMonitor> monitors_;  // fixed once set_up() returned
  bool input_granted_ = false;           // keyboard and pointer both
  bool ended_ = false;
};

// Whether GNOME's remote-desktop interface has an owner on the desktop's bus; nothing when the
// bus cannot be reached, so that no answer is taken for one.
std::optional<bool> mutter_interface_present() {
  auto bus = open_desktop_bus();
  if (!bus) return std::nullopt;
  BusError error;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error.e, &reply, "s",
                         MUTTER_RD_NAME) < 0) {
    return std::nullopt;
  }
  Message answer(reply);
  int has = 0;
  if (sd_bus_message_read(answer.get(), "b", &has) < 0) return std::nullopt;
  return has != 0;
}

}  // namespace

bool wayland_through_portal() {
  // Decided once per process, once the desktop's bus has answered: a bus that cannot be reached
  // yet (the agent before the user's desktop is up) decides nothing, and GNOME's road then says
  // why the screen cannot be shared.
  static std::mutex mutex;
  static std::optional<bool> portal;
  std::lock_guard lock(mutex);
  if (portal) return *portal;
  const char* asked = std::getenv("BZ_WAYLAND_PORTAL");
  if (asked != nullptr && std::string_view(asked) == "1") {
    portal = true;
  } else {
    const auto present = mutter_interface_present();
    if (!present) return false;
    portal = !*present;
  }
  std::cerr << "cekirdek: Wayland ekranı ve girdisi "
            << (*portal ? "masaüstü portalıyla (xdg-desktop-portal)"
                        : "GNOME uzaktan masaüstü arayüzüyle")
            << std::endl;
  return *portal;
}

Result<std::shared_ptr<WaylandSession>> start_portal_session(std::chrono::seconds answer_limit) {
  // A no from the person (or no answer) is kept for a while and given again without asking.
  static std::mutex mutex;
  static std::optional<std::pair<std::chrono::steady_clock::time_point, std::string>> last_no;
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (last_no && now - last_no->first < ANSWER_STANDS) return fail(last_no->second);
  last_no.reset();
  auto started = PortalSessionLinux::start(answer_limit);
  if (!started) {
    if (started.error() == TEXT_PORTAL_REFUSED || started.error() == unanswered_text()) {
      last_no.emplace(std::chrono::steady_clock::now(), started.error());
    }
    return Error{started.error()};
  }
  return std::shared_ptr<WaylandSession>(std::move(*started));
}

}  // namespace bz::masaustu
