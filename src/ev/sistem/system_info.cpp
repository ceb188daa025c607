#include "ev/sistem/system_info.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "ortak/utf8.h"

namespace bz::sistem {
namespace {

// Drops every character below U+0020 and from U+007F to U+009F, tabs included.
std::string without_controls(std::string_view text) {
  std::string stripped = utf8::strip_control_chars(text);
  std::string out;
  out.reserve(stripped.size());
  for (char ch : stripped) {
    if (ch != '\t') out += ch;
  }
  return out;
}

// Every run of white space as one blank, trimmed.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += ch;
  }
  return out;
}

// An array's first `limit` elements; a lone object as a list of one; anything else as none.
std::vector<Json> elements(const Json& value, std::size_t limit) {
  std::vector<Json> out;
  if (value.is_array()) {
    for (const Json& e : value) {
      if (out.size() == limit) break;
      out.push_back(e);
    }
  } else if (value.is_object()) {
    out.push_back(value);
  }
  return out;
}

const Json& member(const Json& object, const char* key) {
  static const Json NONE;
  if (!object.is_object()) return NONE;
  const auto it = object.find(key);
  return it == object.end() ? NONE : *it;
}

// Dotted-decimal IPv4: four parts 0–255, no leading zero but a lone 0, at most 15 characters.
bool is_ipv4_text(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& s = value.get_ref<const std::string&>();
  if (s.empty() || s.size() > 15) return false;
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    int number = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') number = number * 10 + (s[i++] - '0');
    const std::size_t digits = i - start;
    if (digits == 0 || digits > 3 || number > 255 || (digits > 1 && s[start] == '0')) return false;
    ++parts;
    if (i == s.size()) break;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
  return parts == 4;
}

Json disk(const Json& raw) {
  return Json{{"ad", clamp_text(member(raw, "ad"), 10)},
              {"bos_gb", clamp_number(member(raw, "bos_gb"))},
              {"etiket", clamp_text(member(raw, "etiket"), 60)},
              {"toplam_gb", clamp_number(member(raw, "toplam_gb"))}};
}

Json adapter(const Json& raw) {
  Json ip = Json::array();
  const Json& list = member(raw, "ip");
  const std::vector<Json> candidates =
      list.is_array() ? std::vector<Json>(list.begin(), list.end()) : elements(list, 1);
  for (const Json& e : candidates) {
    if (ip.size() == 4) break;
    if (is_ipv4_text(e)) ip.push_back(e);
  }
  const Json& dhcp = member(raw, "dhcp");
  return Json{{"ad", clamp_text(member(raw, "ad"), 100)},
              {"dhcp", dhcp.is_boolean() ? dhcp : Json(nullptr)},
              {"ip", std::move(ip)}};
}

Json event(const Json& raw) {
  const Json& no = member(raw, "no");
  const Json& critical = member(raw, "kritik");
  const Json& message = member(raw, "ileti");
  return Json{
      {"gunluk", clamp_text(member(raw, "gunluk"), 20)},
      {"ileti", message.is_string()
                    ? clamp_text(collapse_white_space(message.get_ref<const std::string&>()), 300)
                    : Json(nullptr)},
      {"kaynak", clamp_text(member(raw, "kaynak"), 80)},
      {"kritik", critical.is_boolean() && critical.get<bool>()},
      {"no", no.is_number_unsigned() || (no.is_number_integer() && no.get<std::int64_t>() >= 0)
                 ? no
                 : Json(nullptr)},
      {"zaman", clamp_text(member(raw, "zaman"), 40)}};
}

Json rebuilt_list(const Json& value, std::size_t limit, Json (*rule)(const Json&)) {
  Json out = Json::array();
  for (const Json& e : elements(value, limit)) out.push_back(rule(e));
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& w, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < w.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += w[i];
  }
  return out;
}

template <class Fn>
void each_line(std::string_view text, Fn fn) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (fn(text.substr(0, end))) return;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

}  // namespace

Json clamp_text(const Json& value, std::size_t max_chars) {
  if (!value.is_string()) return nullptr;
  const std::string clean = utf8::sanitize(value.get_ref<const std::string&>());
  const std::string kept = without_controls(utf8::trim_white_space(clean));
  return std::string(utf8::cut_chars(kept, max_chars));
}

Json clamp_number(const Json& value) {
  if (!value.is_number()) return nullptr;
  const double v = value.get<double>();
  if (!std::isfinite(v) || v < 0) return nullptr;
  return v;
}

Json rebuild_system_info(const Json& raw) {
  Json last_update = nullptr;
  if (const Json& u = member(raw, "son_guncelleme"); u.is_object()) {
    last_update = Json{{"kb", clamp_text(member(u, "kb"), 20)},
                       {"tarih", clamp_text(member(u, "tarih"), 40)}};
  }
  return Json{
      {"acilis", clamp_text(member(raw, "acilis"), 120)},
      {"ad", clamp_text(member(raw, "ad"), 120)},
      {"ag", rebuilt_list(member(raw, "ag"), 10, adapter)},
      {"bellek_gb", clamp_number(member(raw, "bellek_gb"))},
      {"bos_bellek_gb", clamp_number(member(raw, "bos_bellek_gb"))},
      {"derleme", clamp_text(member(raw, "derleme"), 120)},
      {"diskler", rebuilt_list(member(raw, "diskler"), 26, disk)},
      {"islemci", clamp_text(member(raw, "islemci"), 120)},
      {"kullanici", clamp_text(member(raw, "kullanici"), 120)},
      {"mimari", clamp_text(member(raw, "mimari"), 120)},
      {"model", clamp_text(member(raw, "model"), 120)},
      {"olaylar", rebuilt_list(member(raw, "olaylar"), 40, event)},
      {"son_guncelleme", std::move(last_update)},
      {"surum", clamp_text(member(raw, "surum"), 120)},
      {"uretici", clamp_text(member(raw, "uretici"), 120)},
      {"windows", clamp_text(member(raw, "windows"), 120)},
  };
}

std::string reg_sz_value(std::string_view reg_output, std::string_view name) {
  std::string found;
  each_line(reg_output, [&](std::string_view line) {
    const auto w = words(line);
    if (w.size() >= 2 && w[0] == name && w[1] == "REG_SZ") {
      found = joined(w, 2);
      return true;
    }
    return false;
  });
  return found;
}

std::string windows_os_name(std::string_view reg_output) {
  const std::string text = utf8::sanitize(reg_output);
  std::uint32_t build = 0;
  {
    const std::string b = reg_sz_value(text, "CurrentBuild");
    std::uint64_t v = 0;
    bool ok = !b.empty() && b.size() <= 10;
    for (char ch : b) ok = ok && ch >= '0' && ch <= '9' && ((v = v * 10 + (ch - '0')), true);
    if (ok && v <= 0xFFFFFFFFu) build = static_cast<std::uint32_t>(v);
  }
  std::string product = reg_sz_value(text, "ProductName");
  if (build > 21999) {
    for (std::size_t at = product.find("Windows 10"); at != std::string::npos;
         at = product.find("Windows 10", at + 10)) {
      product.replace(at, 10, "Windows 11");
    }
  }
  if (product.empty()) product = "Windows";
  if (const std::string v = reg_sz_value(text, "DisplayVersion"); !v.empty()) product += " " + v;
  if (build != 0) product += " (" + std::to_string(build) + ")";
  return std::string(utf8::cut_chars(product, 80));
}

std::string windows_cpu_name(std::string_view reg_output) {
  const std::string text = utf8::sanitize(reg_output);
  std::string name;
  each_line(text, [&](std::string_view line) {
    const auto at = line.find("REG_SZ");
    if (at == std::string_view::npos) return false;
    name = joined(words(line.substr(at + 6)), 0);
    return true;
  });
  return std::string(utf8::cut_chars(name, 80));
}

std::string system_drive_root(const char* system_drive) {
  const std::string_view v = system_drive == nullptr ? "" : system_drive;
  const bool usable = utf8::count_chars(v) == 2 && v.size() == 2 && v[1] == ':';
  return std::string(usable ? v : "C:") + "\\";
}

std::string round_trip_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ticks = duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(
      t.time_since_epoch());
  std::int64_t seconds = ticks.count() / 10'000'000;
  std::int64_t fraction = ticks.count() % 10'000'000;
  if (fraction < 0) {
    fraction += 10'000'000;
    --seconds;
  }
  const std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(fraction));
  return buf;
}

}  // namespace bz::sistem
