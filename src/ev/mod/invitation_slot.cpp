#include "ev/mod/invitation_slot.h"

#include <utility>

namespace bz::mod {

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

}  // namespace bz::mod
