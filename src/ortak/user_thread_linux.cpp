#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "ortak/user_thread.h"

namespace bz {
namespace {

// The raw system calls change the calling thread only; the C library's wrappers would change
// every thread of the process.
bool become_user(const ConsoleUser& user) {
  if (::syscall(SYS_getuid) == user.uid && ::syscall(SYS_geteuid) == user.uid &&
      ::syscall(SYS_getgid) == user.gid) {
    return true;
  }
  return ::syscall(SYS_setgroups, user.groups.size(), user.groups.data()) == 0 &&
         ::syscall(SYS_setresgid, user.gid, user.gid, user.gid) == 0 &&
         ::syscall(SYS_setresuid, user.uid, user.uid, user.uid) == 0;
}

}  // namespace

Result<void> run_as_user_thread(const ConsoleUser& user, const std::function<void()>& work) {
  bool switched = false;
  std::thread thread([&] {
    switched = become_user(user);
    if (switched) work();
  });
  thread.join();
  if (!switched) return fail(std::string(IDENTITY_SWITCH_FAILED_TEXT));
  return {};
}

}  // namespace bz
