#include "main/invitation.h"

#include <utility>

#include "ev/mod/support_session.h"
#include "main/file_name_code.h"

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

std::optional<std::string> PendingInviteCode::get() const {
  std::lock_guard lock(mutex_);
  return code_;
}

bool PendingInviteCode::has() const {
  std::lock_guard lock(mutex_);
  return code_.has_value();
}

void PendingInviteCode::replace(std::string code) {
  std::lock_guard lock(mutex_);
  code_ = std::move(code);
}

bool PendingInviteCode::take_if_equal(std::string_view code) {
  std::lock_guard lock(mutex_);
  if (!code_ || *code_ != code) return false;
  code_.reset();
  return true;
}

// Both are never destroyed: host session tasks may still use them while the process ends.
PendingInviteCode& pending_invite_code() {
  static PendingInviteCode* slot = new PendingInviteCode();
  return *slot;
}

OnePermitSignal& invite_signal() {
  static OnePermitSignal* signal = new OnePermitSignal();
  return *signal;
}

void set_pending_invitation(std::string code) {
  pending_invite_code().replace(std::move(code));
  // get() releases the slot's lock before the flag is cleared. A session that replaces this one
  // in between starts with the flag clear anyway.
  if (auto session = mod::session_slot().get()) session->invitation_tried.store(0);
  invite_signal().signal();
}

}  // namespace bz::app
