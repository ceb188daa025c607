#include "logind_standin.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace bz::testing {
namespace {

// logind's object path of a session: "2" is "/org/freedesktop/login1/session/_32", a leading
// digit escaped. Empty when it cannot be made.
std::string session_path(const std::string& id) {
  char* raw_path = nullptr;
  if (sd_bus_path_encode("/org/freedesktop/login1/session", id.c_str(), &raw_path) < 0) return {};
  const std::unique_ptr<char, decltype(&std::free)> path(raw_path, &std::free);
  return path.get();
}

}  // namespace

LogindStandIn::LogindStandIn(std::string session_id,
                             std::function<void(const std::string&)> on_lock_call,
                             std::vector<OtherSession> others)
    : session_id_(std::move(session_id)),
      on_lock_call_(std::move(on_lock_call)),
      active_(session_id_) {
  classes_[session_id_] = "user";
  for (OtherSession& other : others) classes_[other.id] = std::move(other.session_class);
  for (const auto& [id, session_class] : classes_) paths_[id] = session_path(id);
}

bool LogindStandIn::start(const char* address) {
  // sd-bus hands the handlers this object as their user data.
  static const sd_bus_vtable manager[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("LockSession", "s", "", &LogindStandIn::lock_session,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  static const sd_bus_vtable seat[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("ActiveSession", "(so)", &LogindStandIn::read_active, 0, 0),
      SD_BUS_VTABLE_END,
  };
  static const sd_bus_vtable session[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("LockedHint", "b", &LogindStandIn::read_locked, 0, 0),
      SD_BUS_PROPERTY("Class", "s", &LogindStandIn::read_class, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END,
  };
  std::vector<BusStandIn::Object> objects{
      {"/org/freedesktop/login1", "org.freedesktop.login1.Manager", manager, this},
      {"/org/freedesktop/login1/seat/seat0", "org.freedesktop.login1.Seat", seat, this}};
  for (const auto& [id, path] : paths_) {
    if (path.empty()) return false;
    objects.push_back({path.c_str(), "org.freedesktop.login1.Session", session, this});
  }
  return bus_.start(address, "org.freedesktop.login1", objects);
}

std::string LogindStandIn::session_at(const char* path) const {
  for (const auto& [id, session_path] : paths_) {
    if (session_path == path) return id;
  }
  return {};
}

void LogindStandIn::set_locked(bool locked) {
  const std::lock_guard lock(mutex_);
  locked_ = locked;
}

void LogindStandIn::set_active(std::string session_id) {
  const std::lock_guard lock(mutex_);
  active_ = std::move(session_id);
}

void LogindStandIn::set_locker(Locker locker) {
  const std::lock_guard lock(mutex_);
  locker_ = locker;
  locked_ = false;
  lock_asked_ = false;
  hint_reads_ = 0;
}

std::vector<std::string> LogindStandIn::lock_calls() const {
  const std::lock_guard lock(mutex_);
  return lock_calls_;
}

bool LogindStandIn::lock_asked() const {
  const std::lock_guard lock(mutex_);
  return lock_asked_;
}

int LogindStandIn::hint_reads() const {
  const std::lock_guard lock(mutex_);
  return hint_reads_;
}

int LogindStandIn::lock_session(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto& logind = *static_cast<LogindStandIn*>(self);
  const char* id = nullptr;
  if (sd_bus_message_read(call, "s", &id) < 0) return -EINVAL;
  if (logind.on_lock_call_) logind.on_lock_call_(id);
  {
    const std::lock_guard lock(logind.mutex_);
    logind.lock_calls_.emplace_back(id);
    if (logind.session_id_ != id) {
      return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s'",
                               id);
    }
    logind.lock_asked_ = true;
    logind.hint_reads_ = 0;
  }
  return sd_bus_reply_method_return(call, "");
}

int LogindStandIn::read_locked(sd_bus*, const char* path, const char*, const char*,
                               sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& logind = *static_cast<LogindStandIn*>(self);
  // Only the user's session has a screen locker; the others are never locked.
  if (logind.session_at(path) != logind.session_id_) {
    return sd_bus_message_append(reply, "b", 0);
  }
  bool locked = false;
  {
    const std::lock_guard lock(logind.mutex_);
    if (logind.lock_asked_ && !logind.locked_ && logind.locker_.acts &&
        logind.hint_reads_ >= logind.locker_.reads_before_locked) {
      logind.locked_ = true;
    }
    if (logind.lock_asked_) ++logind.hint_reads_;
    locked = logind.locked_;
  }
  return sd_bus_message_append(reply, "b", static_cast<int>(locked));
}

int LogindStandIn::read_class(sd_bus*, const char* path, const char*, const char*,
                              sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& logind = *static_cast<LogindStandIn*>(self);
  return sd_bus_message_append(reply, "s", logind.classes_.at(logind.session_at(path)).c_str());
}

// ("", "/") when seat0 has no active session, as logind answers then.
int LogindStandIn::read_active(sd_bus*, const char*, const char*, const char*,
                               sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& logind = *static_cast<LogindStandIn*>(self);
  std::string id;
  {
    const std::lock_guard lock(logind.mutex_);
    id = logind.active_;
  }
  const auto known = logind.paths_.find(id);
  const std::string path = known != logind.paths_.end() ? known->second : "/";
  return sd_bus_message_append(reply, "(so)", known != logind.paths_.end() ? id.c_str() : "",
                               path.c_str());
}

}  // namespace bz::testing
