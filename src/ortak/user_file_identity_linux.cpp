#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ortak/fatal.h"
#include "ortak/user_file_identity.h"

namespace bz {
namespace {

// The raw system calls, not the C library's getgroups/setgroups: the library applies
// setgroups to every thread of the process, the kernel call only to the calling thread.
std::optional<std::vector<gid_t>> thread_groups() {
  const long count = ::syscall(SYS_getgroups, 0, nullptr);
  if (count < 0) return std::nullopt;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const long got = ::syscall(SYS_getgroups, count, groups.data());
  if (got != count) return std::nullopt;
  return groups;
}

bool set_thread_groups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

// setfsuid reports the previous id whether or not it changed anything; asking again with an
// invalid id tells which one is in force.
uid_t current_fsuid() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }
gid_t current_fsgid() { return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))); }

bool switch_fsuid(uid_t uid) {
  ::setfsuid(uid);
  return current_fsuid() == uid;
}
bool switch_fsgid(gid_t gid) {
  ::setfsgid(gid);
  return current_fsgid() == gid;
}

}  // namespace

UserFileIdentity::UserFileIdentity(uid_t uid, gid_t gid, std::vector<gid_t> groups)
    : saved_uid_(uid), saved_gid_(gid), saved_groups_(std::move(groups)) {}

UserFileIdentity::UserFileIdentity(UserFileIdentity&& other) noexcept
    : saved_uid_(other.saved_uid_),
      saved_gid_(other.saved_gid_),
      saved_groups_(std::move(other.saved_groups_)),
      active_(std::exchange(other.active_, false)) {}

std::optional<UserFileIdentity> UserFileIdentity::enter(const ConsoleUser& user) {
  auto saved_groups = thread_groups();
  if (!saved_groups) return std::nullopt;
  const uid_t saved_uid = current_fsuid();
  const gid_t saved_gid = current_fsgid();

  // Groups and group id first: they need the privilege that the user id switch may take away.
  if (!set_thread_groups(user.groups)) return std::nullopt;
  if (!switch_fsgid(user.gid)) {
    if (!set_thread_groups(*saved_groups)) fatal("the thread's groups could not be restored");
    return std::nullopt;
  }
  if (!switch_fsuid(user.uid)) {
    if (!switch_fsgid(saved_gid) || !set_thread_groups(*saved_groups)) {
      fatal("the thread's file identity could not be restored");
    }
    return std::nullopt;
  }
  return UserFileIdentity(saved_uid, saved_gid, std::move(*saved_groups));
}

UserFileIdentity::~UserFileIdentity() {
  if (!active_) return;
  if (!switch_fsuid(saved_uid_) || !switch_fsgid(saved_gid_) ||
      !set_thread_groups(saved_groups_)) {
    fatal("the thread's file identity could not be restored");
  }
}

}  // namespace bz
