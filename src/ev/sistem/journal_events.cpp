#include "ev/sistem/journal_events.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

#include "ev/sistem/system_info.h"

namespace bz::sistem {
namespace {

// Journal fields are texts; a number is its decimal digits.
std::optional<std::uint64_t> number_field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const std::string& s = it->get_ref<const std::string&>();
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Json text_field(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? *it : Json(nullptr);
}

}  // namespace

Json journal_events(std::string_view json_lines) {
  Json events = Json::array();
  while (!json_lines.empty()) {
    const std::size_t end = std::min(json_lines.find('\n'), json_lines.size());
    const std::string_view line = json_lines.substr(0, end);
    json_lines.remove_prefix(std::min(end + 1, json_lines.size()));
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object()) continue;
    const Json& entry = *parsed;

    Json event = Json::object();
    if (const auto us = number_field(entry, "__REALTIME_TIMESTAMP")) {
      event["zaman"] = round_trip_time(std::chrono::system_clock::time_point(
          std::chrono::microseconds(static_cast<std::int64_t>(*us))));
    }
    Json source = text_field(entry, "SYSLOG_IDENTIFIER");
    if (source.is_null()) source = text_field(entry, "_COMM");
    if (source.is_null()) source = text_field(entry, "_SYSTEMD_UNIT");
    event["kaynak"] = source;
    const auto uid = number_field(entry, "_UID");
    const bool user_program = entry.contains("_SYSTEMD_USER_UNIT") || (uid && *uid >= 1000);
    event["gunluk"] = user_program ? "Application" : "System";
    const auto priority = number_field(entry, "PRIORITY");
    event["kritik"] = priority && *priority <= 2;
    // A message with bytes that are not text comes as an array of numbers: no message then.
    event["ileti"] = text_field(entry, "MESSAGE");
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace bz::sistem
