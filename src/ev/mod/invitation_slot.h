#pragma once
// The invitation code handed over to the host session, and the signal that wakes a waiting
// session when one arrives. The start-up and the second-start callback fill the slot
// (main/invitation.h); the host session uses and empties it.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/one_permit_signal.h"

namespace bz::mod {

// The process-wide slot of the latest invitation code; a newer code replaces an older one. Only
// the host session empties it, once it has finished with the code. Thread-safe; never locked
// together with the session slot or a session's status.
class PendingInviteCode final {
 public:
  PendingInviteCode() = default;
  PendingInviteCode(const PendingInviteCode&) = delete;
  PendingInviteCode& operator=(const PendingInviteCode&) = delete;

  std::optional<std::string> get() const;
  bool has() const;
  void replace(std::string code);
  // Empties the slot only if it still holds `code`, so that a code handed over while the session
  // was trying an older one is kept. Returns whether it emptied the slot.
  bool take_if_equal(std::string_view code);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> code_;
};

PendingInviteCode& pending_invite_code();

// Wakes the waiting host session when a code arrives; a code handed over while no session waits
// leaves one stored wake-up for the next wait.
OnePermitSignal& invite_signal();

}  // namespace bz::mod
