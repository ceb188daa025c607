#include "main/role/invitation.h"

#include <utility>

#include "ev/mod/support_session.h"
#include "main/role/file_name_code.h"

namespace bz::app {

std::optional<std::string> invitation_code_from_exe_name(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (name.empty()) return std::nullopt;
  const auto run = key_run_after(name, "Davet_");
  if (!run || run->size() != INVITATION_CODE_CHARS) return std::nullopt;
  return std::string(*run);
}

void set_pending_invitation(std::string code) {
  mod::pending_invite_code().replace(std::move(code));
  // get() releases the slot's lock before the flag is cleared. A session that replaces this one
  // in between starts with the flag clear anyway.
  if (auto session = mod::session_slot().get()) session->invitation_tried.store(0);
  mod::invite_signal().signal();
}

}  // namespace bz::app
