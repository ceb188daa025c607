// Processes from /proc: the executable's name from the "exe" link, the parent from "stat", the
// owner from the folder's owner (the effective user). Each is ended through a pidfd opened
// before the process is checked again, so a number that was reused in between is left alone.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/shell_core/acilis/stray_process.h"
#include "ortak/text_file_linux.h"
#include "ortak/unique_fd.h"

namespace bz::app {
namespace {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
};

std::string proc_path(pid_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::optional<pid_t> parent_of(pid_t pid) {
  const auto stat = read_small_text_file(proc_path(pid, "stat"), 4096);
  if (!stat) return std::nullopt;
  // The name in parentheses may hold anything: the fields go on after the last ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 4 > stat->size()) return std::nullopt;
  const std::size_t start = stat->find(' ', close + 2);
  if (start == std::string::npos) return std::nullopt;
  try {
    return static_cast<pid_t>(std::stol(stat->substr(start + 1)));
  } catch (...) {
    return std::nullopt;
  }
}

std::string executable_name(pid_t pid) {
  std::error_code error;
  std::string target = std::filesystem::read_symlink(proc_path(pid, "exe"), error).string();
  if (error) return {};
  constexpr std::string_view DELETED = " (deleted)";
  if (target.ends_with(DELETED)) target.resize(target.size() - DELETED.size());
  return std::filesystem::path(target).filename().string();
}

std::vector<ProcessEntry> own_processes() {
  std::vector<ProcessEntry> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    struct stat info {};
    if (::stat(proc_path(static_cast<pid_t>(pid), "").c_str(), &info) != 0 || info.st_uid != me)
      continue;
    if (const auto parent = parent_of(static_cast<pid_t>(pid)))
      out.push_back(ProcessEntry{static_cast<pid_t>(pid), *parent});
  }
  ::closedir(dir);
  return out;
}

// A pidfd on `pid` when `still_it` holds once it is open; an invalid one otherwise.
template <class Check>
UniqueFd pin_if(pid_t pid, Check still_it) {
  UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!fd.valid() || !still_it()) return UniqueFd();
  return fd;
}

void signal(const UniqueFd& fd, int sig) {
  if (fd.valid()) ::syscall(SYS_pidfd_send_signal, fd.get(), sig, nullptr, 0);
}

}  // namespace

void kill_processes_named(std::string_view name) {
  const std::vector<ProcessEntry> processes = own_processes();
  std::multimap<pid_t, pid_t> children;
  for (const ProcessEntry& p : processes) children.emplace(p.parent, p.pid);

  std::vector<ProcessEntry> tree;
  for (const ProcessEntry& p : processes)
    if (p.pid != ::getpid() && executable_name(p.pid) == name) tree.push_back(p);
  const std::size_t roots = tree.size();
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i].pid);
    for (auto it = first; it != last; ++it)
      if (it->second != ::getpid()) tree.push_back(ProcessEntry{it->second, tree[i].pid});
  }
  // Every member is pinned while the tree still hangs together (a child's parent changes once
  // its parent is gone), held still so that nobody forks on, and then ended.
  std::vector<UniqueFd> pinned;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const ProcessEntry p = tree[i];
    if (i < roots)
      pinned.push_back(pin_if(p.pid, [&] { return executable_name(p.pid) == name; }));
    else
      pinned.push_back(pin_if(p.pid, [&] { return parent_of(p.pid) == p.parent; }));
  }
  for (const UniqueFd& fd : pinned) signal(fd, SIGSTOP);
  for (const UniqueFd& fd : pinned) signal(fd, SIGKILL);
}

void kill_support_exe() { kill_processes_named(STRAY_SUPPORT_EXE); }

}  // namespace bz::app
