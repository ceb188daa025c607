// Ending a process through a pidfd: the pidfd pins the process it was opened on, so once its
// start time and name have been checked against the listing, the signal cannot reach a process
// that took over the id in between.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "ev/surec/process_list.h"
#include "ev/surec/process_table.h"

namespace bz::surec {
namespace {

// Through syscall(): Debian 12's <sys/pidfd.h> declares the wrappers without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int send_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace

Result<std::string> kill_listed_process(const ProcessEntry& listed, uid_t owner) {
  // Process 1 is the system's init whatever it is called: ending it ends the whole system.
  if (listed.pid == 1 || is_protected_process_name(listed.name)) {
    return fail(listed.name + " sistemin çalışması için gerekli; kapatılamaz.");
  }
  if (listed.pid == static_cast<std::uint32_t>(::getpid())) return fail("Bu program kapatılamaz.");

  const int fd = open_pidfd(static_cast<pid_t>(listed.pid));
  if (fd < 0) {
    if (errno == ESRCH) return fail(std::string(PROCESS_NOT_FOUND));
    return fail(listed.name + " kapatılamadı (izin yok).");
  }
  // Read after the pidfd exists: if the id still names the listed process now, the pidfd is that
  // process's.
  const std::optional<ProcessRecord> now = read_process(listed.pid);
  if (!now || now->start_ticks != listed.start_ticks || now->name != listed.name ||
      now->uid != owner) {
    ::close(fd);
    return fail(std::string(PROCESS_NOT_FOUND));
  }
  const int sent = send_signal(fd, SIGKILL);
  const int error = errno;
  ::close(fd);
  if (sent != 0) {
    if (error == ESRCH) return fail(std::string(PROCESS_NOT_FOUND));
    if (error == EPERM) return fail(listed.name + " kapatılamadı (izin yok).");
    return fail(listed.name + " kapatılamadı.");
  }
  return listed.name;
}

}  // namespace bz::surec
