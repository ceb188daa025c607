// Local blanking on X: zero gamma ramps through RandR, physical input devices disabled through
// XInput2, and the way back kept in a property of the root window (local_blanking.h).

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ev/masaustu/local_blanking.h"
#include "ortak/json.h"
#include "ortak/x11_connect_linux.h"

namespace bz::masaustu {
namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// One blanking at a time in this process: a new one waits until the last has put everything back,
// so that it never takes a darkened ramp for the one to restore.
std::mutex& blanking_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (type && std::string_view(type) == "wayland");
}

struct Display {
  Connection connection;
  xcb_window_t root = 0;
};

std::optional<Display> open_display() {
  int screen_number = 0;
  Connection connection(connect_x11(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get())) return std::nullopt;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return std::nullopt;
  return Display{std::move(connection), screens.data->root};
}

bool has_extension(xcb_connection_t* c, std::string_view name) {
  const auto cookie = xcb_query_extension(c, static_cast<uint16_t>(name.size()), name.data());
  const Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(c, cookie, nullptr));
  return reply && reply->present;
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name, bool only_if_exists = false) {
  const auto cookie =
      xcb_intern_atom(c, only_if_exists, static_cast<uint16_t>(name.size()), name.data());
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// ---- gamma

struct Ramp {
  xcb_randr_crtc_t crtc = 0;
  std::vector<uint16_t> red, green, blue;
};

std::vector<xcb_randr_crtc_t> crtcs(xcb_connection_t* c, xcb_window_t root) {
  const auto cookie = xcb_randr_get_screen_resources_current(c, root);
  const Reply<xcb_randr_get_screen_resources_current_reply_t> reply(
      xcb_randr_get_screen_resources_current_reply(c, cookie, nullptr));
  if (!reply) return {};
  const xcb_randr_crtc_t* list = xcb_randr_get_screen_resources_current_crtcs(reply.get());
  return {list, list + xcb_randr_get_screen_resources_current_crtcs_length(reply.get())};
}

std::optional<Ramp> read_ramp(xcb_connection_t* c, xcb_randr_crtc_t crtc) {
  const Reply<xcb_randr_get_crtc_gamma_reply_t> gamma(
      xcb_randr_get_crtc_gamma_reply(c, xcb_randr_get_crtc_gamma(c, crtc), nullptr));
  if (!gamma || gamma->size == 0) return std::nullopt;
  Ramp ramp{crtc, {}, {}, {}};
  const auto take = [](const uint16_t* p, int n) { return std::vector<uint16_t>(p, p + n); };
  ramp.red = take(xcb_randr_get_crtc_gamma_red(gamma.get()),
                  xcb_randr_get_crtc_gamma_red_length(gamma.get()));
  ramp.green = take(xcb_randr_get_crtc_gamma_green(gamma.get()),
                    xcb_randr_get_crtc_gamma_green_length(gamma.get()));
  ramp.blue = take(xcb_randr_get_crtc_gamma_blue(gamma.get()),
                   xcb_randr_get_crtc_gamma_blue_length(gamma.get()));
  if (ramp.red.size() != gamma->size || ramp.green.size() != gamma->size ||
      ramp.blue.size() != gamma->size)
    return std::nullopt;
  return ramp;
}

bool write_ramp(xcb_connection_t* c, const Ramp& ramp) {
  const auto cookie = xcb_randr_set_crtc_gamma_checked(
      c, ramp.crtc, static_cast<uint16_t>(ramp.red.size()), ramp.red.data(), ramp.green.data(),
      ramp.blue.data());
  const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  return !error;
}

bool dark(const Ramp& ramp) {
  const auto zero = [](const std::vector<uint16_t>& v) {
    for (const uint16_t x : v)
      if (x != 0) return false;
    return true;
  };
  return zero(ramp.red) && zero(ramp.green) && zero(ramp.blue);
}

Ramp darkened(const Ramp& ramp) {
  Ramp black = ramp;
  std::fill(black.red.begin(), black.red.end(), 0);
  std::fill(black.green.begin(), black.green.end(), 0);
  std::fill(black.blue.begin(), black.blue.end(), 0);
  return black;
}

// ---- input devices

struct Device {
  uint16_t id = 0;
  std::string name;
};

bool xinput2(xcb_connection_t* c) {
  if (!has_extension(c, "XInputExtension")) return false;
  const Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
  return version && version->major_version >= 2;
}

bool has_property(xcb_connection_t* c, uint16_t device, xcb_atom_t property) {
  if (property == XCB_ATOM_NONE) return false;
  const Reply<xcb_input_xi_list_properties_reply_t> reply(xcb_input_xi_list_properties_reply(
      c, xcb_input_xi_list_properties(c, device), nullptr));
  if (!reply) return false;
  const xcb_atom_t* atoms = xcb_input_xi_list_properties_properties(reply.get());
  for (int i = 0; i < xcb_input_xi_list_properties_properties_length(reply.get()); ++i)
    if (atoms[i] == property) return true;
  return false;
}

// The enabled physical devices: slaves (attached or floating) that are not the XTest devices the
// technician's input goes through.
std::vector<Device> enabled_physical_devices(xcb_connection_t* c) {
  const xcb_atom_t xtest = atom(c, "XTEST Device", true);
  const Reply<xcb_input_xi_query_device_reply_t> reply(xcb_input_xi_query_device_reply(
      c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
  if (!reply) return {};
  std::vector<Device> devices;
  for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    const xcb_input_xi_device_info_t* info = it.data;
    const bool slave = info->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
                       info->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD ||
                       info->type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
    if (!slave || !info->enabled) continue;
    std::string name(xcb_input_xi_device_info_name(info), info->name_len);
    // The server names its XTest devices "… XTEST pointer/keyboard" and marks them with the
    // "XTEST Device" property; either keeps them on.
    if (has_property(c, info->deviceid, xtest) || name.find("XTEST") != std::string::npos) continue;
    devices.push_back({info->deviceid, std::move(name)});
  }
  return devices;
}

std::optional<std::string> device_name(xcb_connection_t* c, uint16_t id) {
  const Reply<xcb_input_xi_query_device_reply_t> reply(
      xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, id), nullptr));
  if (!reply) return std::nullopt;
  auto it = xcb_input_xi_query_device_infos_iterator(reply.get());
  if (!it.rem) return std::nullopt;
  return std::string(xcb_input_xi_device_info_name(it.data), it.data->name_len);
}

bool set_enabled(xcb_connection_t* c, uint16_t id, bool enabled) {
  const xcb_atom_t property = atom(c, "Device Enabled");
  // One 8-bit item, but XCB copies the request's data padded to four bytes, so the buffer holds
  // four (a one-byte variable was read past its end).
  const std::array<uint8_t, 4> value{static_cast<uint8_t>(enabled ? 1 : 0), 0, 0, 0};
  const auto cookie = xcb_input_xi_change_property_checked(
      c, id, XCB_PROP_MODE_REPLACE, 8, property, XCB_ATOM_INTEGER, 1, value.data());
  const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  return !error;
}

// ---- what is to be restored, on the root window

// The process that blanks: its id and its start time (both from /proc), so that a later process
// with the same id is not taken for it.
struct Owner {
  long long pid = 0;
  unsigned long long started = 0;
  bool operator==(const Owner&) const = default;
};

std::optional<unsigned long long> start_time_of(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The command's name, in parentheses, may hold blanks: the fields are counted after it.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && (fields >> field); ++i)
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  return std::nullopt;
}

Owner this_process() {
  const long long pid = ::getpid();
  return {pid, start_time_of(pid).value_or(0)};
}

// A blanking whose process still runs is that process's to end; only a gone one's is restored.
bool still_running(const Owner& owner) {
  if (owner.pid <= 0) return false;
  return start_time_of(owner.pid) == owner.started;
}

struct Saved {
  std::vector<Ramp> ramps;
  std::vector<Device> devices;
  Owner owner;
};

Json saved_json(const Saved& saved) {
  Json ramps = Json::array();
  for (const Ramp& r : saved.ramps)
    ramps.push_back({{"b", r.blue}, {"crtc", r.crtc}, {"g", r.green}, {"r", r.red}});
  Json devices = Json::array();
  for (const Device& d : saved.devices) devices.push_back({{"ad", d.name}, {"id", d.id}});
  return {{"aygit", devices},
          {"gama", ramps},
          {"sahip", {{"basla", saved.owner.started}, {"pid", saved.owner.pid}}}};
}

std::optional<Saved> saved_from(const std::string& text) {
  const Json json = Json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  Saved saved;
  try {
    for (const Json& r : json.value("gama", Json::array())) {
      Ramp ramp{r.at("crtc").get<xcb_randr_crtc_t>(), r.at("r").get<std::vector<uint16_t>>(),
                r.at("g").get<std::vector<uint16_t>>(), r.at("b").get<std::vector<uint16_t>>()};
      if (ramp.red.size() == ramp.green.size() && ramp.red.size() == ramp.blue.size() &&
          !ramp.red.empty())
        saved.ramps.push_back(std::move(ramp));
    }
    for (const Json& d : json.value("aygit", Json::array()))
      saved.devices.push_back({d.at("id").get<uint16_t>(), d.at("ad").get<std::string>()});
    if (const auto owner = json.find("sahip"); owner != json.end())
      saved.owner = {owner->at("pid").get<long long>(), owner->at("basla").get<unsigned long long>()};
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return saved;
}

bool write_saved(xcb_connection_t* c, xcb_window_t root, const Saved& saved) {
  const std::string text = dump_json(saved_json(saved));
  const xcb_atom_t property = atom(c, BLANKING_PROPERTY);
  const auto cookie =
      xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_STRING, 8,
                                  static_cast<uint32_t>(text.size()), text.data());
  const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  return !error;
}

std::optional<Saved> read_saved(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t property = atom(c, BLANKING_PROPERTY, true);
  if (property == XCB_ATOM_NONE) return std::nullopt;
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, property, XCB_ATOM_STRING, 0, 16 * 1024 * 1024 / 4),
      nullptr));
  if (!reply || reply->format != 8 || xcb_get_property_value_length(reply.get()) == 0)
    return std::nullopt;
  return saved_from(std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                static_cast<std::size_t>(
                                    xcb_get_property_value_length(reply.get()))));
}

void forget_saved(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t property = atom(c, BLANKING_PROPERTY, true);
  if (property != XCB_ATOM_NONE) xcb_delete_property(c, root, property);
  // A round trip, so that the server has done it all before the caller goes on.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Puts back what `saved` describes: each ramp on its CRTC when the ramp's size still fits, each
// device that still has its id and name.
void restore(xcb_connection_t* c, xcb_window_t root, const Saved& saved) {
  for (const Ramp& ramp : saved.ramps) {
    const auto now = read_ramp(c, ramp.crtc);
    if (now && now->red.size() == ramp.red.size()) write_ramp(c, ramp);
  }
  for (const Device& device : saved.devices)
    if (device_name(c, device.id) == device.name) set_enabled(c, device.id, true);
  forget_saved(c, root);
}

class X11Blanking final : public LocalBlanking {
 public:
  X11Blanking(Display display, Saved saved, std::unique_lock<std::mutex> turn)
      : display_(std::move(display)), saved_(std::move(saved)), turn_(std::move(turn)) {}
  ~X11Blanking() override { restore(c(), display_.root, saved_); }

  void reassert() override {
    for (const Ramp& ramp : saved_.ramps) {
      const auto now = read_ramp(c(), ramp.crtc);
      if (now && !dark(*now)) write_ramp(c(), darkened(*now));
    }
    const auto plugged = enabled_physical_devices(c());
    bool more = false;
    for (const Device& device : plugged) {
      bool known = false;
      for (const Device& d : saved_.devices) known = known || (d.id == device.id && d.name == device.name);
      if (!known) {
        saved_.devices.push_back(device);
        more = true;
      }
    }
    // Recorded before they are switched off, as at the start.
    if (more) write_saved(c(), display_.root, saved_);
    for (const Device& device : plugged) set_enabled(c(), device.id, false);
  }

 private:
  xcb_connection_t* c() const { return display_.connection.get(); }
  Display display_;
  Saved saved_;
  std::unique_lock<std::mutex> turn_;
};

Result<void> supported(xcb_connection_t* c, xcb_window_t root) {
  if (has_extension(c, "XWAYLAND")) return fail(std::string(TEXT_BLANKING_WAYLAND));
  if (!has_extension(c, "RANDR")) return fail(std::string(TEXT_BLANKING_NO_GAMMA));
  const Reply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
  if (!version || (version->major_version == 1 && version->minor_version < 2))
    return fail(std::string(TEXT_BLANKING_NO_GAMMA));
  bool gamma = false;
  for (const xcb_randr_crtc_t crtc : crtcs(c, root)) gamma = gamma || read_ramp(c, crtc).has_value();
  if (!gamma) return fail(std::string(TEXT_BLANKING_NO_GAMMA));
  if (!xinput2(c)) return fail(std::string(TEXT_BLANKING_NO_XINPUT));
  return {};
}

}  // namespace

Result<void> local_blanking_supported() {
  if (wayland_session()) return fail(std::string(TEXT_BLANKING_WAYLAND));
  auto display = open_display();
  if (!display) return fail(std::string(TEXT_BLANKING_NO_DISPLAY));
  return supported(display->connection.get(), display->root);
}

Result<std::unique_ptr<LocalBlanking>> start_local_blanking() {
  if (wayland_session()) return fail(std::string(TEXT_BLANKING_WAYLAND));
  std::unique_lock turn(blanking_mutex());
  auto display = open_display();
  if (!display) return fail(std::string(TEXT_BLANKING_NO_DISPLAY));
  xcb_connection_t* c = display->connection.get();
  if (auto ok = supported(c, display->root); !ok) return fail(ok.error());
  // A blanking that was never put back (its program ended first) is undone before anything is
  // read, so its darkened ramps never count as the ones to restore. One that another running
  // program keeps is that program's.
  if (const auto leftover = read_saved(c, display->root)) {
    if (leftover->owner != this_process() && still_running(leftover->owner))
      return fail(std::string(TEXT_BLANKING_ELSEWHERE));
    restore(c, display->root, *leftover);
  }

  Saved saved;
  saved.owner = this_process();
  for (const xcb_randr_crtc_t crtc : crtcs(c, display->root))
    if (auto ramp = read_ramp(c, crtc)) saved.ramps.push_back(std::move(*ramp));
  saved.devices = enabled_physical_devices(c);
  if (!write_saved(c, display->root, saved)) return fail(std::string(TEXT_BLANKING_NO_DISPLAY));
  bool darkened_all = true;
  for (const Ramp& ramp : saved.ramps) darkened_all = write_ramp(c, darkened(ramp)) && darkened_all;
  for (const Device& device : saved.devices) set_enabled(c, device.id, false);
  if (!darkened_all) {
    restore(c, display->root, saved);
    return fail(std::string(TEXT_BLANKING_NO_GAMMA));
  }
  return std::unique_ptr<LocalBlanking>(
      std::make_unique<X11Blanking>(std::move(*display), std::move(saved), std::move(turn)));
}

void restore_local_blanking_leftover() {
  if (wayland_session()) return;
  auto display = open_display();
  if (!display) return;
  const auto leftover = read_saved(display->connection.get(), display->root);
  if (!leftover) return;
  if (leftover->owner != this_process() && still_running(leftover->owner)) return;
  restore(display->connection.get(), display->root, *leftover);
}

bool monitors_dark() {
  auto display = open_display();
  if (!display || !has_extension(display->connection.get(), "RANDR")) return false;
  bool any = false;
  for (const xcb_randr_crtc_t crtc : crtcs(display->connection.get(), display->root)) {
    const auto ramp = read_ramp(display->connection.get(), crtc);
    if (!ramp) continue;
    if (!dark(*ramp)) return false;
    any = true;
  }
  return any;
}

}  // namespace bz::masaustu
