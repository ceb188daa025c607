#pragma once
// A stand-in for logind on a private D-Bus daemon (dbus-run-session): the manager's
// LockSession(s), seat0's ActiveSession, and the Class and LockedHint of one user's session, with
// a screen locker that acts on a lock of that session as a test scripts it. Further sessions
// (a login screen's, another user's) can be named at the start; LockSession refuses every id but
// the user's session, as logind refuses an unknown one.

#include <functional>
#include <map>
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

  // A session beside the user's one, with its logind Class ("greeter", "user", "lock-screen").
  struct OtherSession {
    std::string id;
    std::string session_class;
  };

  // `on_lock_call` sees the id of every LockSession call, refused ones too, on the bus thread.
  // The user's session `session_id` (Class "user") is seat0's active session at the start.
  explicit LogindStandIn(std::string session_id,
                         std::function<void(const std::string&)> on_lock_call = {},
                         std::vector<OtherSession> others = {});

  // Takes "org.freedesktop.login1" on the bus at `address` with the manager and the session's
  // object; false when any step fails.
  bool start(const char* address);

  // LockedHint as the session has it now, whatever a lock asked before.
  void set_locked(bool locked);
  // Makes a session seat0's active one, as a switch of the console does; "" leaves seat0 with
  // none.
  void set_active(std::string session_id);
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
  static int read_locked(sd_bus*, const char* path, const char*, const char*,
                         sd_bus_message* reply, void* self, sd_bus_error*);
  static int read_class(sd_bus*, const char* path, const char*, const char*,
                        sd_bus_message* reply, void* self, sd_bus_error*);
  static int read_active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* self, sd_bus_error*);
  // The id of the session object at `path`, "" when it is none of these sessions.
  std::string session_at(const char* path) const;

  const std::string session_id_;
  const std::function<void(const std::string&)> on_lock_call_;
  std::map<std::string, std::string> classes_;  // every session's Class, by id
  std::map<std::string, std::string> paths_;    // every session's object path, by id
  mutable std::mutex mutex_;
  std::string active_;
  Locker locker_;
  bool locked_ = false;
  bool lock_asked_ = false;
  int hint_reads_ = 0;
  std::vector<std::string> lock_calls_;
  BusStandIn bus_;  // last: its thread stops before the state above goes
};

}  // namespace bz::testing
