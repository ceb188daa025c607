#include "ev/surec/process_list.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "ev/surec/listed_owner.h"
#include "ev/surec/process_table.h"
#include "ev/surec/window_titles.h"
#include "ortak/locked.h"

namespace bz::surec {
namespace {

using Clock = std::chrono::steady_clock;

// The previous listing's processor times, shared by every listing of the process. Taken out
// while a listing walks the table (so two overlapping listings may both find none) and put back
// when it ends; the later listing to end wins.
struct CpuSample {
  Clock::time_point at;
  std::map<std::uint32_t, std::uint64_t> times;
};
Locked<std::optional<CpuSample>> cpu_sample;

constexpr std::array<std::string_view, 35> PROTECTED = {
    // The system's own processes.
    "systemd", "init", "kthreadd", "systemd-journald", "systemd-logind", "systemd-udevd",
    "dbus-daemon", "dbus-broker", "polkitd", "xorg", "xwayland", "xvfb", "gdm", "gdm3",
    "lightdm", "sddm", "login", "agetty", "sshd", "pulseaudio", "pipewire", "wireplumber",
    // The desktop's own: a Wayland compositor (the desktop's display server and window manager in
    // one) and the session that keeps it; ending one logs the user out.
    "gnome-shell", "mutter", "gnome-session-binary", "kwin_wayland", "kwin_wayland_wrapper",
    "ksmserver", "sway", "weston", "hyprland", "wayfire", "labwc",
    // This program, also when it runs as the agent or the service.
    "brisundalzuza", "brisundalzuza-vurire"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

double one_decimal(double value) { return std::round(value * 10.0) / 10.0; }

}  // namespace

std::span<const std::string_view> protected_process_names() { return PROTECTED; }

bool is_protected_process_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return std::find(PROTECTED.begin(), PROTECTED.end(), lower) != PROTECTED.end();
}

std::optional<float> processor_use(std::uint64_t old_time, std::uint64_t new_time,
                                   double elapsed_seconds, unsigned processors) {
  if (new_time < old_time || !(elapsed_seconds > 0.2)) return std::nullopt;
  const double seconds = static_cast<double>(new_time - old_time) / 10'000'000.0;
  const double percent = seconds / elapsed_seconds / std::max(1u, processors) * 100.0;
  return static_cast<float>(std::min(100.0, percent));
}

Result<std::vector<ProcessEntry>> list_processes() {
  const std::optional<uid_t> owner = listed_owner();
  std::map<std::uint32_t, std::string> titles = collect_window_titles();
  const Clock::time_point now = Clock::now();
  std::optional<CpuSample> previous;
  {
    auto sample = cpu_sample.lock();
    previous = std::move(*sample);
    sample->reset();
  }
  const unsigned processors = processor_count();

  auto table = read_process_table();
  if (!owner || !table) return fail("Süreç listesi alınamadı.");  // the previous sample is dropped

  const double elapsed =
      previous ? std::chrono::duration<double>(now - previous->at).count() : 0.0;
  CpuSample next{now, {}};
  std::vector<ProcessEntry> entries;
  for (ProcessRecord& r : *table) {
    if (r.kernel_thread || r.uid != *owner) continue;
    ProcessEntry e;
    e.name = std::move(r.name);
    e.pid = r.pid;
    e.start_ticks = r.start_ticks;
    e.working_set = r.resident_bytes;
    next.times.emplace(r.pid, r.processor_time);
    if (previous && !previous->times.empty()) {
      if (auto old = previous->times.find(r.pid); old != previous->times.end()) {
        e.processor_use = processor_use(old->second, r.processor_time, elapsed, processors);
      }
    }
    if (auto t = titles.find(r.pid); t != titles.end()) e.window_title = t->second;
    entries.push_back(std::move(e));
  }
  *cpu_sample.lock() = std::move(next);
  return entries;
}

void key_desc_order(std::vector<ProcessEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
    const bool a_titled = !a.window_title.empty(), b_titled = !b.window_title.empty();
    if (a_titled != b_titled) return a_titled;
    return a.working_set > b.working_set;
  });
}

Json processes_reply(std::vector<ProcessEntry> entries) {
  std::uint64_t total = 0;
  for (const ProcessEntry& e : entries) total += e.working_set;
  key_desc_order(entries);
  if (entries.size() > MAX_REPLY_ENTRIES) entries.resize(MAX_REPLY_ENTRIES);
  Json list = Json::array();
  for (const ProcessEntry& e : entries) {
    list.push_back(Json{
        {"ad", e.name},
        {"bellek_mb", one_decimal(static_cast<double>(e.working_set) / 1048576.0)},
        {"islemci", e.processor_use ? Json(one_decimal(*e.processor_use)) : Json(nullptr)},
        {"kapatilir", !is_protected_process_name(e.name) && e.pid != 1},
        {"pencere", e.window_title},
        {"pid", e.pid},
    });
  }
  return Json{{"surecler", std::move(list)}, {"toplam_mb", total / 1048576}};
}

std::optional<std::uint32_t> kill_request_pid(const Json& request) {
  if (!request.is_object()) return std::nullopt;
  const auto it = request.find("pid");
  if (it == request.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  } else if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(v);
    }
  }
  return std::nullopt;
}

Result<std::string> kill_process(std::uint32_t pid) {
  if (pid == static_cast<std::uint32_t>(::getpid())) return fail("Bu program kapatılamaz.");
  auto listing = list_processes();
  if (!listing) return fail(listing.error());
  const auto it = std::find_if(listing->begin(), listing->end(),
                               [pid](const ProcessEntry& e) { return e.pid == pid; });
  if (it == listing->end()) return fail(std::string(PROCESS_NOT_FOUND));
  // The listing succeeded, so the owner is known.
  return kill_listed_process(*it, *listed_owner());
}

}  // namespace bz::surec
