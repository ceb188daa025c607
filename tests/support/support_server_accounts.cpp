// The account routes of the local support server: each hands its call to the AccountBook under
// the server's lock.

#include "support/support_server.h"

namespace bz::testing {

SupportReply SupportServer::register_account(Call& call) {
  return accounts_.register_account(call.body, call.now);
}

SupportReply SupportServer::verify_registration(Call& call) {
  return accounts_.verify_registration(call.body, call.now);
}

SupportReply SupportServer::sign_in(Call& call) { return accounts_.sign_in(call.body, call.now); }

SupportReply SupportServer::send_reset_code(Call& call) {
  return accounts_.send_reset_code(call.body, call.now);
}

SupportReply SupportServer::reset_password(Call& call) {
  return accounts_.reset_password(call.body, call.now);
}

SupportReply SupportServer::me(Call& call) { return accounts_.me(call.token); }

SupportReply SupportServer::trusted_devices(Call& call) {
  return accounts_.trusted_devices(call.token, call.body);
}

SupportReply SupportServer::remove_trusted_device(Call& call) {
  return accounts_.remove_trusted_device(call.token, call.body);
}

SupportReply SupportServer::sign_out(Call& call) { return accounts_.sign_out(call.token); }

SupportReply SupportServer::delete_account(Call& call) {
  return accounts_.delete_account(call.token, call.body);
}

SupportReply SupportServer::history(Call& call) { return accounts_.history(call.token); }

SupportReply SupportServer::write_note(Call& call) {
  return accounts_.write_note(call.token, call.body);
}

}  // namespace bz::testing
