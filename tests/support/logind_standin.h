#pragma once
// A stand-in for logind on a private D-Bus daemon (dbus-run-session): the manager's
// LockSession(s) and the LockedHint of one session, with a screen locker that acts on a lock of
// that session as a test scripts it. Other session ids are refused as logind refuses them.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bus_standin.h"

namespace bz::testing {

class LogindStandIn final {
 public:
  // How the session's screen locker answers LockSession: whether it locks at all, and how many
  // reads of LockedHint after the call still see the session unlocked.
  struct Locker {
    bool acts = true;
    int reads_before_locked = 0;
  };

  // `on_lock_call` sees the id of every LockSession call, refused ones too, on the bus thread.
  explicit LogindStandIn(std::string session_id,
                         std::function<void(const std::string&)> on_lock_call = {});

  // Takes "org.freedesktop.login1" on the bus at `address` with the manager and the session's
  // object; false when any step fails.
  bool start(const char* address);

  // LockedHint as the session has it now, whatever a lock asked before.
  void set_locked(bool locked);
  // A new locker; the session counts as unlocked and not yet asked.
  void set_locker(Locker locker);

  // The ids of every LockSession call so far, refused ones too.
  std::vector<std::string> lock_calls() const;
  // Whether the session was asked to lock since the last set_locker.
  bool lock_asked() const;
  // Reads of LockedHint since the session was last asked to lock.
  int hint_reads() const;

 private:
  static int lock_session(sd_bus_message* call, void* self, sd_bus_error* error);
  static int read_locked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* self, sd_bus_error*);

  const std::string session_id_;
  const std::function<void(const std::string&)> on_lock_call_;
  mutable std::mutex mutex_;
  Locker locker_;
  bool locked_ = false;
  bool lock_asked_ = false;
  int hint_reads_ = 0;
  std::vector<std::string> lock_calls_;
  BusStandIn bus_;  // last: its thread stops before the state above goes
};

}  // namespace bz::testing
