// The wake-on-LAN route of the local support server and its controls, handed to the WakeBook
// under the server's lock.

#include "support/support_server.h"

namespace bz::testing {

// POST "/bilgisayarlarim/uyandir" {"kimlik"} (signed) -> {"yardimci": [names]}. The surveys come
// from the computers' "/cihaz/bekle" requests, and each order leaves with the helper's next reply.
SupportReply SupportServer::wake_computer(Call& call) {
  const auto person = accounts_.person(call.token);
  if (!person) return error_reply(401, "Oturumunuz kapand\u0131. Yeniden giri\u015f yap\u0131n.");
  SupportReply reply = wake_.order_wake(call.body, person->eposta, devices_.devices(), call.now);
  // The helpers' held long-polls answer with their orders at once.
  if (reply.status == 200) devices_changed_.notify_all();
  return reply;
}

void SupportServer::note_device_survey(std::string_view kimlik, const Json& ag) {
  std::lock_guard lock(mu_);
  wake_.note_survey(kimlik, ag, Clock::now());
}

std::optional<Json> SupportServer::take_wake_order(std::string_view kimlik) {
  std::lock_guard lock(mu_);
  return wake_.take_order(kimlik);
}

}  // namespace bz::testing
