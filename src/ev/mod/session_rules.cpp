#include "ev/mod/session_rules.h"

#include <algorithm>
#include <limits>

#include "ev/mod/support_session.h"

namespace bz::mod {

std::int64_t json_int64_or_zero(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

WaitingMessages read_waiting_messages(const Json& reply, WaitingMessages before) {
  WaitingMessages out = std::move(before);
  if (!reply.is_object()) return out;
  const auto list = reply.find("iletiler");
  if (list == reply.end() || !list->is_array()) return out;
  for (const Json& element : *list) {
    out.last_message_no = std::max(out.last_message_no, json_int64_or_zero(element, "no"));
    if (!element.is_object()) continue;
    const auto ileti = element.find("ileti");
    if (ileti == element.end() || !ileti->is_object()) continue;
    const auto tur = ileti->find("tur");
    if (tur == ileti->end() || !tur->is_string() || tur->get_ref<const std::string&>() != "offer") {
      continue;
    }
    const auto aciklama = ileti->find("aciklama");
    out.offer = aciklama == ileti->end() ? Json(nullptr) : *aciklama;
  }
  return out;
}

bool lock_after_session_applies(bool device_request_mode, std::uint8_t mode, bool locked_at_start) {
  if (!device_request_mode) return false;
  return mode == LOCK_ALWAYS || (mode == LOCK_AUTOMATIC && locked_at_start);
}

}  // namespace bz::mod
