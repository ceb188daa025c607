#include "ev/surec/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "ortak/utf8.h"

namespace bz::surec {
namespace {

constexpr std::size_t MAX_NAME_CHARS = 260;
constexpr unsigned long PF_KTHREAD = 0x00200000;  // <linux/sched.h>, not exported to user space

// The whole of a small /proc file; "" when it cannot be read.
std::string read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > 65536) break;
  }
  ::close(fd);
  return out;
}

template <class T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The last part of a path ("" for one that ends in '/').
std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The program's name as a person knows it: the executable's file name; where that cannot be
// read (a process of a program that may not be read, or outside this user's reach) or names no
// file (a program run from memory shows as "memfd:…"), the first argument it was started with;
// only then the kernel's name, which is cut at 15 characters.
std::string executable_name(const std::string& dir, std::string_view comm) {
  std::string_view name;
  char target[4096];
  const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
  if (n > 0) {
    std::string_view path(target, static_cast<std::size_t>(n));
    constexpr std::string_view DELETED = " (deleted)";
    if (path.ends_with(DELETED)) path.remove_suffix(DELETED.size());
    if (!path.starts_with("/memfd:")) name = base_name(path);
  }
  std::string arguments;
  if (name.empty()) {
    arguments = read_small_file(dir + "/cmdline");
    // A program that rewrote its first argument as a status line ("sshd: user@pts/0") keeps its
    // name before the first blank.
    std::string_view first(arguments.c_str());
    first = first.substr(0, first.find(' '));
    if (first.ends_with(':')) first.remove_suffix(1);
    name = base_name(first);
  }
  if (name.empty()) name = comm;
  const std::string clean = utf8::sanitize(name);
  return std::string(utf8::cut_chars(clean, MAX_NAME_CHARS));
}

}  // namespace

unsigned processor_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1u : static_cast<unsigned>(n);
}

std::optional<ProcessRecord> read_process(std::uint32_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = read_small_file(dir + "/stat");
  // "pid (comm) state ppid …": comm may hold blanks and parentheses, so it ends at the last ')'.
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  const std::string_view comm(stat.data() + open + 1, close - open - 1);

  std::vector<std::string_view> fields;  // fields from "state" (field 3) on
  std::string_view rest(stat);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = std::min(rest.find(' '), rest.size());
    if (end > 0) fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // Field n of proc(5) is fields[n - 3].
  auto field = [&](int n) -> std::string_view {
    const auto i = static_cast<std::size_t>(n - 3);
    return i < fields.size() ? fields[i] : std::string_view();
  };
  unsigned long flags = 0, utime = 0, stime = 0;
  unsigned long long start = 0;
  long rss_pages = 0;
  if (!parse_number(field(9), flags) || !parse_number(field(14), utime) ||
      !parse_number(field(15), stime) || !parse_number(field(22), start)) {
    return std::nullopt;
  }
  if (!parse_number(field(24), rss_pages) || rss_pages < 0) rss_pages = 0;

  ProcessRecord r;
  r.pid = pid;
  r.kernel_thread = (flags & PF_KTHREAD) != 0;
  r.start_ticks = start;
  const long ticks_per_second = std::max(1L, ::sysconf(_SC_CLK_TCK));
  r.processor_time = (static_cast<std::uint64_t>(utime) + stime) * 10'000'000ULL /
                     static_cast<std::uint64_t>(ticks_per_second);
  r.resident_bytes = static_cast<std::uint64_t>(rss_pages) *
                     static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));

  const std::string status = read_small_file(dir + "/status");
  const auto uid_at = status.find("\nUid:");
  if (uid_at == std::string::npos) return std::nullopt;
  std::string_view uid_text(status);
  uid_text.remove_prefix(uid_at + 5);
  while (!uid_text.empty() && (uid_text.front() == '\t' || uid_text.front() == ' ')) {
    uid_text.remove_prefix(1);
  }
  uid_text = uid_text.substr(0, uid_text.find_first_of("\t \n"));
  if (!parse_number(uid_text, r.uid)) return std::nullopt;

  r.name = r.kernel_thread ? std::string(comm) : executable_name(dir, comm);
  return r;
}

Result<std::vector<ProcessRecord>> read_process_table() {
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return fail("Süreç listesi alınamadı.");
  std::vector<std::uint32_t> ids;
  while (const dirent* e = ::readdir(proc.get())) {
    std::uint32_t pid = 0;
    if (parse_number(std::string_view(e->d_name), pid) && pid != 0) ids.push_back(pid);
  }
  std::sort(ids.begin(), ids.end());
  std::vector<ProcessRecord> out;
  out.reserve(ids.size());
  for (const std::uint32_t pid : ids) {
    // A process that ended between the directory pass and this read is simply not listed.
    if (auto r = read_process(pid)) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace bz::surec
