// The enrolled-computer routes of the local support server: each hands its call to the
// DeviceBook under the server's lock.

#include "support/support_server.h"

#include <chrono>

namespace bz::testing {

// POST "/bilgisayarlarim/jeton" {} -> {"jeton"}: a one-time enrolment token of the signed-in
// account, which "/cihaz/kaydol" then takes.
SupportReply SupportServer::enrolment_token(Call& call) {
  SupportReply reply = accounts_.enrolment_token(call.token);
  const auto person = accounts_.person(call.token);
  if (reply.status == 200 && person)
    devices_.remember_token(reply.body["jeton"].get<std::string>(), person->eposta, call.now);
  return reply;
}

SupportReply SupportServer::enrol_device(Call& call) { return devices_.enrol(call.body, call.now); }

SupportReply SupportServer::release_device(Call& call) {
  SupportReply reply = devices_.release(call.body);
  devices_changed_.notify_all();  // a held "/cihaz/bekle" of the computer ends with 401
  return reply;
}

SupportReply SupportServer::ask_help(Call& call) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return devices_.ask_help(call.body,
                           std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

SupportReply SupportServer::help_state(Call& call) { return devices_.help_state(call.body); }

SupportReply SupportServer::cancel_help(Call& call) { return devices_.cancel_help(call.body); }

std::optional<std::string> SupportServer::issue_help_key(std::string_view kimlik) {
  std::lock_guard lock(mu_);
  return devices_.issue_help_key(kimlik);
}

bool SupportServer::answer_help_request(std::string_view kimlik) {
  std::lock_guard lock(mu_);
  return devices_.answer_help(kimlik);
}

std::vector<EnrolledDevice> SupportServer::enrolled_devices() {
  std::lock_guard lock(mu_);
  return devices_.devices();
}

}  // namespace bz::testing
