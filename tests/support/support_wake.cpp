#include "support/support_wake.h"

#include <algorithm>
#include <set>

namespace bz::testing {
namespace {

bool well_formed(const Json& entry) {
  if (!entry.is_object()) return false;
  for (const char* key : {"ag", "mac", "yayin"}) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>().size() > 100)
      return false;
  }
  return true;
}

std::set<std::string> lans(const Json& survey) {
  std::set<std::string> out;
  for (const Json& entry : survey) out.insert(entry.at("ag").get<std::string>());
  return out;
}

// The `key` values of the survey's entries on one of `shared`, without repeats, at most 8.
Json values_on(const Json& survey, const std::set<std::string>& shared, const char* key) {
  Json out = Json::array();
  for (const Json& entry : survey) {
    if (!shared.contains(entry.at("ag").get<std::string>())) continue;
    const Json& value = entry.at(key);
    if (std::find(out.begin(), out.end(), value) == out.end() && out.size() < WakeBook::MAX_ENTRIES)
      out.push_back(value);
  }
  return out;
}

}  // namespace

void WakeBook::note_survey(std::string_view kimlik, const Json& ag, Clock::time_point now) {
  Computer& computer = computers_[std::string(kimlik)];
  computer.survey = Json::array();
  if (ag.is_array())
    for (const Json& entry : ag)
      if (well_formed(entry) && computer.survey.size() < MAX_ENTRIES)
        computer.survey.push_back(entry);
  computer.seen = now;
}

void WakeBook::forget(std::string_view kimlik) {
  if (const auto it = computers_.find(kimlik); it != computers_.end()) computers_.erase(it);
}

bool WakeBook::online(const Computer& computer, Clock::time_point now) const {
  return computer.seen && now - *computer.seen < ONLINE_FOR;
}

std::vector<std::pair<const EnrolledDevice*, Json>> WakeBook::helpers(
    std::string_view target, const std::vector<EnrolledDevice>& devices,
    Clock::time_point now) const {
  std::vector<std::pair<const EnrolledDevice*, Json>> out;
  const auto owner = std::find_if(devices.begin(), devices.end(),
                                  [&](const EnrolledDevice& d) { return d.kimlik == target; });
  const auto sleeping = computers_.find(target);
  if (owner == devices.end() || sleeping == computers_.end()) return out;
  const std::set<std::string> target_lans = lans(sleeping->second.survey);
  for (const EnrolledDevice& device : devices) {
    if (device.kimlik == target || device.eposta != owner->eposta) continue;
    const auto helper = computers_.find(device.kimlik);
    if (helper == computers_.end() || !online(helper->second, now)) continue;
    std::set<std::string> shared;
    for (const std::string& lan : lans(helper->second.survey))
      if (target_lans.contains(lan)) shared.insert(lan);
    if (shared.empty()) continue;
    out.emplace_back(&device, Json{{"mac", values_on(sleeping->second.survey, shared, "mac")},
                                   {"yayin", values_on(helper->second.survey, shared, "yayin")}});
  }
  return out;
}

SupportReply WakeBook::order_wake(const Json& body, std::string_view eposta,
                                  const std::vector<EnrolledDevice>& devices,
                                  Clock::time_point now) {
  const auto kimlik = text_member(body, "kimlik");
  if (!kimlik) return bad_request();
  const auto target = std::find_if(devices.begin(), devices.end(), [&](const EnrolledDevice& d) {
    return d.kimlik == *kimlik && d.eposta == eposta;
  });
  if (target == devices.end()) return error_reply(404, "Bilgisayar bulunamad\u0131.");
  const auto found = helpers(*kimlik, devices, now);
  if (found.empty())
    return error_reply(409,
                       "Bu bilgisayar\u0131n a\u011f\u0131nda a\u00e7\u0131k ba\u015fka "
                       "bilgisayar\u0131n\u0131z yok.");
  Json names = Json::array();
  for (const auto& [device, order] : found) {
    computers_[device->kimlik].orders.push_back(order);
    names.push_back(device->ad);
  }
  return SupportReply{200, Json{{"yardimci", std::move(names)}}};
}

bool WakeBook::can_be_woken(std::string_view kimlik, const std::vector<EnrolledDevice>& devices,
                            Clock::time_point now) const {
  return !helpers(kimlik, devices, now).empty();
}

std::optional<Json> WakeBook::take_order(std::string_view kimlik) {
  const auto it = computers_.find(kimlik);
  if (it == computers_.end() || it->second.orders.empty()) return std::nullopt;
  Json order = std::move(it->second.orders.front());
  it->second.orders.pop_front();
  return order;
}

bool WakeBook::has_order(std::string_view kimlik) const {
  const auto it = computers_.find(kimlik);
  return it != computers_.end() && !it->second.orders.empty();
}

}  // namespace bz::testing
