#pragma once
// Hand-over of an invitation code to the host session that waits for the technician: the code
// arrives in the program's file name, at start-up or from a second start of the windowed
// application, and is kept in `pending_invite_code` until the host session has used it;
// `invite_signal` wakes the session when a code arrives while it waits.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ortak/one_permit_signal.h"

namespace bz::app {

inline constexpr std::size_t INVITATION_CODE_CHARS = 16;

// The run of exactly 16 key characters after the first "Davet_" in the last component of `path`
// ("\\" and "/" both separate components); nothing otherwise. Pure.
std::optional<std::string> invitation_code_from_exe_name(std::string_view path);

// The process-wide slot of the latest invitation code; a newer code replaces an older one. Only
// the host session empties it, once it has finished with the code. Thread-safe.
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

// Stores a validated code, clears `invitation_tried` of the current session of
// bz::mod::session_slot() so that the session tries the new code, and signals invite_signal. The
// two locks are taken one after the other, never together. Never fails.
void set_pending_invitation(std::string code);

}  // namespace bz::app
