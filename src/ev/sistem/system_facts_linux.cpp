#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "ev/sistem/system_facts.h"
#include "ev/sistem/system_info.h"
#include "ev/sistem/console_user_name.h"
#include "ortak/display_session.h"
#include "ortak/process_mode.h"
#include "ortak/utf8.h"

namespace bz::sistem {
namespace {

constexpr double GIB = 1024.0 * 1024.0 * 1024.0;

double one_decimal(double v) { return std::round(v * 10.0) / 10.0; }

std::string read_line_file(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// os-release's value of `key` (quotes removed), "" when missing.
std::string os_release(const std::string& key) {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with(key + "=")) continue;
      std::string v = line.substr(key.size() + 1);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
      }
      std::string out;  // shell-style backslash escapes
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        out += v[i];
      }
      return out;
    }
    return {};
  }
  return {};
}

// A value of /proc/meminfo in bytes; nullopt when missing.
std::optional<double> meminfo_bytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  double kib = 0;
  std::string unit;
  while (in >> name >> kib) {
    std::getline(in, unit);
    if (name == key + ":") return kib * 1024.0;
  }
  return std::nullopt;
}

std::optional<long long> boot_time_seconds() {
  std::ifstream in("/proc/stat");
  std::string word;
  while (in >> word) {
    if (word == "btime") {
      long long t = 0;
      if (in >> t) return t;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Mount-table fields escape blanks and the like as \ooo (octal); udev's link names as \xHH.
std::string unescape_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      const std::string_view code = field.substr(i + 1, 3);
      int value = -1;
      if (code.find_first_not_of("01234567") == std::string_view::npos) {
        value = (code[0] - '0') * 64 + (code[1] - '0') * 8 + (code[2] - '0');
      } else if (code[0] == 'x' && std::isxdigit(static_cast<unsigned char>(code[1])) &&
                 std::isxdigit(static_cast<unsigned char>(code[2]))) {
        value = std::stoi(std::string(code.substr(1)), nullptr, 16);
      }
      if (value >= 0 && value < 256) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The label of a block device from /dev/disk/by-label, "" when it has none.
std::string device_label(const std::filesystem::path& device) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path real = fs::canonical(device, ec);
  if (ec) return {};
  for (const auto& link : fs::directory_iterator("/dev/disk/by-label", ec)) {
    std::error_code e2;
    if (fs::canonical(link.path(), e2) == real && !e2) {
      return unescape_field(link.path().filename().string());  // udev escapes as \xHH
    }
  }
  return {};
}

// Local disks: mounted block devices (never network file systems, whose statvfs may hang),
// each device once, loop devices (images, snaps) left out.
Json disks() {
  Json out = Json::array();
  std::ifstream in("/proc/self/mounts");
  std::string line;
  std::set<std::string> seen;
  while (std::getline(in, line) && out.size() < 26) {
    std::istringstream fields(line);
    std::string device, mount_point, type;
    if (!(fields >> device >> mount_point >> type)) continue;
    device = unescape_field(device);
    mount_point = unescape_field(mount_point);
    if (!device.starts_with("/dev/") || device.starts_with("/dev/loop")) continue;
    if (!seen.insert(device).second) continue;
    struct statvfs st {};
    if (::statvfs(mount_point.c_str(), &st) != 0 || st.f_blocks == 0) continue;
    std::string label = device_label(device);
    if (label.empty()) label = std::filesystem::path(device).filename().string();
    const double unit = static_cast<double>(st.f_frsize);
    out.push_back(Json{{"ad", mount_point},
                       {"bos_gb", one_decimal(static_cast<double>(st.f_bavail) * unit / GIB)},
                       {"etiket", label},
                       {"toplam_gb", one_decimal(static_cast<double>(st.f_blocks) * unit / GIB)}});
  }
  return out;
}

// Network interfaces that are up, with their IPv4 addresses, in the system's order. Whether an
// address came from DHCP is not known here: "dhcp" stays unset.
Json adapters() {
  Json out = Json::array();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  std::vector<std::string> order;
  std::map<std::string, Json> by_name;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr || (a->ifa_flags & IFF_UP) == 0 ||
        (a->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    const std::string name = a->ifa_name;
    if (!by_name.contains(name)) {
      order.push_back(name);
      by_name[name] = Json{{"ad", name}, {"ip", Json::array()}};
    }
    if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
        by_name[name]["ip"].push_back(text);
      }
    }
  }
  ::freeifaddrs(list);
  for (const auto& name : order) out.push_back(std::move(by_name[name]));
  return out;
}

std::string first_cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // x86 says "model name", other architectures "Processor", "cpu model" or "Model".
    for (const char* key : {"model name", "Processor", "cpu model", "Model"}) {
      if (!line.starts_with(key)) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      if (line.substr(0, colon).find_first_not_of(" \t", std::strlen(key)) != std::string::npos) {
        continue;
      }
      std::istringstream words(line.substr(colon + 1));
      std::string w, out;
      while (words >> w) out += (out.empty() ? "" : " ") + w;
      if (!out.empty()) return out;
    }
  }
  return {};
}

}  // namespace

const std::string& cached_cpu_name() {
  static const std::string name =
      std::string(utf8::cut_chars(utf8::sanitize(first_cpu_model()), 80));
  return name;
}

std::string os_name() {
  static const std::string name = [] {
    std::string n = os_release("PRETTY_NAME");
    if (n.empty()) n = os_release("NAME");
    if (n.empty()) n = "Linux";
    return std::string(utf8::cut_chars(utf8::sanitize(n), 80));
  }();
  return name;
}

Json read_system_facts() {
  Json facts = Json::object();
  std::string name = os_release("NAME");
  if (name.empty()) name = "Linux";
  // A Wayland session is named beside the system: what the host can do there differs from X11.
  if (display_session() == DisplaySession::WAYLAND) {
    name += " (" + std::string(display_session_name(DisplaySession::WAYLAND)) + ")";
  }
  facts["windows"] = name;
  facts["surum"] = os_release("VERSION").empty() ? os_release("VERSION_ID") : os_release("VERSION");
  utsname u{};
  if (::uname(&u) == 0) {
    facts["derleme"] = u.release;
    facts["mimari"] = u.machine;
    facts["ad"] = u.nodename;
  }
  // Who is signed in at the console (as the agent sees it), else who runs this program.
  if (const auto user = console_user_name()) facts["kullanici"] = *user;
  facts["uretici"] = read_line_file("/sys/class/dmi/id/sys_vendor");
  facts["model"] = read_line_file("/sys/class/dmi/id/product_name");
  facts["islemci"] = cached_cpu_name();
  if (const auto boot = boot_time_seconds()) {
    facts["acilis"] = round_trip_time(std::chrono::system_clock::time_point(
        std::chrono::seconds(*boot)));
  }
  if (const auto total = meminfo_bytes("MemTotal")) facts["bellek_gb"] = one_decimal(*total / GIB);
  if (const auto free = meminfo_bytes("MemAvailable")) {
    facts["bos_bellek_gb"] = one_decimal(*free / GIB);
  }
  facts["son_guncelleme"] = nullptr;  // no installed-update list to read on Linux
  facts["diskler"] = disks();
  facts["ag"] = adapters();
  return facts;
}

Json quick_system_summary() {
  Json summary = Json::object();
  if (!cached_cpu_name().empty()) summary["islemci"] = cached_cpu_name();
  struct sysinfo si {};
  const bool have_info = ::sysinfo(&si) == 0;
  if (have_info) {
    const std::uint64_t total = static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
    if (total > 0) summary["bellek_mb"] = total / 1048576;
  }
  struct statvfs st {};
  if (::statvfs("/", &st) == 0 && st.f_blocks > 0) {
    const std::uint64_t unit = st.f_frsize;
    summary["disk_toplam_mb"] = static_cast<std::uint64_t>(st.f_blocks) * unit / 1048576;
    summary["disk_bos_mb"] = static_cast<std::uint64_t>(st.f_bavail) * unit / 1048576;
  }
  using namespace std::chrono;
  const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const long long now_s = now < 0 ? 0 : now;
  if (have_info && si.uptime >= 0 && si.uptime < now_s) {
    summary["acilis"] = static_cast<std::uint64_t>(now_s - si.uptime);
  }
  return summary;
}

}  // namespace bz::sistem
