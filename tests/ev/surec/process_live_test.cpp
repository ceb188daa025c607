// The process list and ending processes against real processes, /proc and a private Xvfb
// (scripts/with-xvfb.sh), with window-manager properties set by the test itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ev/surec/process_list.h"

namespace bz::surec {
namespace {

using namespace std::chrono_literals;

// A child process that is ended and reaped when the object goes, unless a test reaped it.
class Child {
 public:
  // Runs `program` with `args`, optionally as user `as_uid` (root only).
  Child(std::string program, std::vector<std::string> args, std::optional<uid_t> as_uid = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (as_uid && (::setresgid(*as_uid, *as_uid, *as_uid) != 0 ||
                     ::setresuid(*as_uid, *as_uid, *as_uid) != 0)) {
        ::_exit(126);
      }
      std::vector<char*> argv{program.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Waits up to 10 s for the child to end; returns the signal that ended it, or 0.
  int wait_for_signal() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      }
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

std::optional<ProcessEntry> listed(std::uint32_t pid) {
  auto list = list_processes();
  if (!list) return std::nullopt;
  for (auto& e : *list) {
    if (e.pid == pid) return e;
  }
  return std::nullopt;
}

// The first test in this binary, so its first listing is the process's first one.
TEST(ProcessListLive, SpawnedSleepIsListedWithoutWindowAndProcessorFiguresFollow) {
  Child sleeper("/bin/sleep", {"300"});
  // A busy shell loop uses processor time between two listings.
  Child busy("/bin/sh", {"-c", "while :; do :; done"});
  ASSERT_TRUE(wait_until([&] { return listed(sleeper.pid()).has_value(); }));
  // listed() above already made listings; the very first one had no previous sample. Two
  // listings made within 0.2 s of each other give no figures. On a loaded machine one listing
  // alone can take longer than that, so pairs are made until one surely falls within 0.2 s (the
  // time from before the first call to after the second bounds the interval between them); a
  // machine too busy for any such pair skips this part visibly (the 0.2 s rule itself is in
  // process_list_test).
  bool close_pair = false;
  wait_until([&] {
    const auto start = std::chrono::steady_clock::now();
    auto first = list_processes();
    auto again = list_processes();
    if (!first || !again) return false;
    if (std::chrono::steady_clock::now() - start > 200ms) return false;
    close_pair = true;
    for (const auto& e : *again) EXPECT_FALSE(e.processor_use.has_value()) << e.name;
    return true;
  }, 30s);

  std::this_thread::sleep_for(300ms);  // the interval itself is what is being measured
  auto later = list_processes();
  ASSERT_TRUE(later);
  const auto find = [&](std::uint32_t pid) {
    return *std::find_if(later->begin(), later->end(),
                         [pid](const ProcessEntry& e) { return e.pid == pid; });
  };
  const ProcessEntry s = find(sleeper.pid());
  EXPECT_EQ(s.name, "sleep");
  EXPECT_EQ(s.window_title, "");
  EXPECT_GT(s.working_set, 0u);
  ASSERT_TRUE(s.processor_use.has_value());
  EXPECT_LT(*s.processor_use, 1.0f);
  const ProcessEntry b = find(busy.pid());
  ASSERT_TRUE(b.processor_use.has_value());
  EXPECT_GT(*b.processor_use, 0.5f);
  EXPECT_LE(*b.processor_use, 100.0f);
  // Kernel threads are not programs.
  EXPECT_EQ(std::count_if(later->begin(), later->end(),
                          [](const ProcessEntry& e) { return e.name == "kthreadd"; }),
            0);
  const Json reply = processes_reply(*later);
  const auto& rows = reply["surecler"];
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const Json& r) { return r["pid"] == sleeper.pid(); });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ((*row)["pencere"], "");
  EXPECT_EQ((*row)["kapatilir"], true);
  if (!close_pair) GTEST_SKIP() << "no two listings came within 0.2 s of each other in 30 s";
}

TEST(ProcessKillLive, SpawnedSleepIsEnded) {
  Child sleeper("/bin/sleep", {"300"});
  ASSERT_TRUE(wait_until([&] { return listed(sleeper.pid()).has_value(); }));
  const auto ended = kill_process(sleeper.pid());
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, "sleep");
  EXPECT_EQ(sleeper.wait_for_signal(), SIGKILL);
  const auto twice = kill_process(sleeper.pid());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "Program bulunamadı (kapanmış olabilir).");
}

TEST(ProcessKillLive, HostileRequestsAreRefusedAndEndNothing) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bz-surec-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A program whose file name is a protected name in other letter case, and the desktop's
  // compositor (ending it would log the user out).
  fs::copy_file("/bin/sleep", dir / "DBus-Daemon", fs::copy_options::overwrite_existing);
  fs::copy_file("/bin/sleep", dir / "gnome-shell", fs::copy_options::overwrite_existing);
  Child protected_one((dir / "DBus-Daemon").string(), {"300"});
  Child compositor((dir / "gnome-shell").string(), {"300"});
  Child victim("/bin/sleep", {"300"});
  Child ended("/bin/true", {});
  ASSERT_EQ(ended.wait_for_signal(), 0);  // reaped: its id names nothing now
  ASSERT_TRUE(wait_until([&] {
    return listed(protected_one.pid()).has_value() && listed(compositor.pid()).has_value() &&
           listed(victim.pid()).has_value();
  }));

  const std::string pid1_name = [] {
    std::string n;
    if (auto e = listed(1)) n = e->name;
    return n;
  }();
  struct Case {
    const char* what;
    std::function<Result<std::string>()> request;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"this program", [] { return kill_process(static_cast<std::uint32_t>(::getpid())); },
       "Bu program kapatılamaz."},
      {"protected name in other case", [&] { return kill_process(protected_one.pid()); },
       "DBus-Daemon sistemin çalışması için gerekli; kapatılamaz."},
      {"the desktop's compositor", [&] { return kill_process(compositor.pid()); },
       "gnome-shell sistemin çalışması için gerekli; kapatılamaz."},
      {"an id nobody has", [&] { return kill_process(ended.pid()); },
       "Program bulunamadı (kapanmış olabilir)."},
      {"id 0", [] { return kill_process(0); }, "Program bulunamadı (kapanmış olabilir)."},
      {"largest id", [] { return kill_process(4294967295u); },
       "Program bulunamadı (kapanmış olabilir)."},
      {"id reused since the listing (other start time)",
       [&] {
         ProcessEntry stale = *listed(victim.pid());
         stale.start_ticks -= 1;
         return kill_listed_process(stale, ::getuid());
       },
       "Program bulunamadı (kapanmış olabilir)."},
      {"id reused since the listing (other program)",
       [&] {
         ProcessEntry stale = *listed(victim.pid());
         stale.name = "gedit";
         return kill_listed_process(stale, ::getuid());
       },
       "Program bulunamadı (kapanmış olabilir)."},
      {"listed for another user",
       [&] { return kill_listed_process(*listed(victim.pid()), ::getuid() + 1); },
       "Program bulunamadı (kapanmış olabilir)."},
  };
  // Process 1 is listed only when it is this user's; it is never ended either way.
  cases.push_back({"process 1", [] { return kill_process(1); },
                   pid1_name.empty()
                       ? std::string("Program bulunamadı (kapanmış olabilir).")
                       : pid1_name + " sistemin çalışması için gerekli; kapatılamaz."});
  std::optional<Child> other_user;
  if (::getuid() == 0) {
    other_user.emplace("/bin/sleep", std::vector<std::string>{"300"}, 65534);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(
                                     "/proc/" + std::to_string(other_user->pid())); }));
    cases.push_back({"another user's process", [&] { return kill_process(other_user->pid()); },
                     "Program bulunamadı (kapanmış olabilir)."});
  }
  for (const Case& c : cases) {
    const auto r = c.request();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.expected) << c.what;
  }
  EXPECT_TRUE(protected_one.running());
  EXPECT_TRUE(compositor.running());
  EXPECT_TRUE(victim.running());
  if (other_user) {
    EXPECT_TRUE(other_user->running());
  }
  EXPECT_EQ(::kill(1, 0), 0);
  fs::remove_all(dir);
}

// A program is listed by its executable's whole name, not the kernel's 15 characters; one run
// from memory (whose executable names no file) by the first argument it was started with.
TEST(ProcessListLive, NamesAreTheExecutablesOrTheFirstArgument) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bz-surec-ad-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file("/bin/sleep", dir / "bz-support-server-long", fs::copy_options::overwrite_existing);
  Child long_name((dir / "bz-support-server-long").string(), {"300"});

  // /bin/sleep copied into a memory file and run from there, started as "/opt/araclar/bz-bellekte".
  const int memory = static_cast<int>(::syscall(SYS_memfd_create, "sealed", 0));
  ASSERT_GE(memory, 0);
  {
    const std::string bytes = [] {
      std::ifstream in("/bin/sleep", std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_EQ(::write(memory, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  const pid_t from_memory = ::fork();
  if (from_memory == 0) {
    char arg0[] = "/opt/araclar/bz-bellekte", arg1[] = "300";
    char* argv[] = {arg0, arg1, nullptr};
    char* envp[] = {nullptr};
    ::fexecve(memory, argv, envp);
    ::_exit(127);
  }
  ::close(memory);

  const auto self = listed(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  ASSERT_TRUE(wait_until([&] {
    const auto a = listed(long_name.pid());
    const auto b = listed(static_cast<std::uint32_t>(from_memory));
    return a && b && b->name != self->name;  // the child has run its program
  }));
  EXPECT_EQ(listed(long_name.pid())->name, "bz-support-server-long");
  EXPECT_EQ(listed(static_cast<std::uint32_t>(from_memory))->name, "bz-bellekte");
  ::kill(from_memory, SIGKILL);
  ::waitpid(from_memory, nullptr, 0);
  fs::remove_all(dir);
}

// ---- Window titles over EWMH ----

class XWindows {
 public:
  XWindows() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_) == 0) {
      root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
  }
  ~XWindows() { xcb_disconnect(c_); }
  bool ok() const { return root_ != 0; }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  xcb_window_t window(std::uint32_t pid, const std::string& title, bool mapped) {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"),
                        8, title.size(), title.data());
    if (mapped) xcb_map_window(c_, w);
    return w;
  }
  void set_windows(xcb_window_t w, const char* property, const std::vector<xcb_window_t>& list) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_WINDOW, 32,
                        list.size(), list.data());
  }
  void set_atoms(xcb_window_t w, const char* property, const std::vector<xcb_atom_t>& list) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_ATOM, 32,
                        list.size(), list.data());
  }
  void remove(const char* property) { xcb_delete_property(c_, root_, atom(property)); }
  xcb_window_t root() const { return root_; }
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
};

std::string title_of(std::uint32_t pid) {
  auto e = listed(pid);
  return e ? e->window_title : "<not listed>";
}

TEST(WindowTitlesLive, FirstVisibleUnownedWindowInStackingOrder) {
  XWindows x;
  ASSERT_TRUE(x.ok()) << "needs a private X server (scripts/with-xvfb.sh)";
  Child two_windows("/bin/sleep", {"300"}), owned_only("/bin/sleep", {"300"}),
      unmapped_only("/bin/sleep", {"300"}), minimised("/bin/sleep", {"300"}),
      untitled("/bin/sleep", {"300"});
  const xcb_window_t lower = x.window(two_windows.pid(), "Alttaki pencere", true);
  const xcb_window_t upper = x.window(two_windows.pid(), "Belge — çalışma", true);
  const xcb_window_t owned = x.window(owned_only.pid(), "Kaydet", true);
  x.set_windows(owned, "WM_TRANSIENT_FOR", {upper});
  const xcb_window_t hidden = x.window(unmapped_only.pid(), "Gizli", false);
  const xcb_window_t iconic = x.window(minimised.pid(), "Küçültülmüş", false);
  x.set_atoms(iconic, "_NET_WM_STATE", {x.atom("_NET_WM_STATE_HIDDEN")});
  const xcb_window_t blank = x.window(untitled.pid(), "", true);
  // Bottom to top, as a window manager keeps it.
  x.set_windows(x.root(), "_NET_CLIENT_LIST_STACKING", {lower, hidden, owned, upper, iconic, blank});
  x.sync();

  EXPECT_EQ(title_of(two_windows.pid()), "Belge — çalışma");
  EXPECT_EQ(title_of(owned_only.pid()), "");
  EXPECT_EQ(title_of(unmapped_only.pid()), "");
  EXPECT_EQ(title_of(minimised.pid()), "Küçültülmüş");
  EXPECT_EQ(title_of(untitled.pid()), "");

  // Without a stacking list the mapping-order client list serves, first window first.
  x.remove("_NET_CLIENT_LIST_STACKING");
  x.set_windows(x.root(), "_NET_CLIENT_LIST", {lower, upper});
  x.sync();
  EXPECT_EQ(title_of(two_windows.pid()), "Alttaki pencere");

  auto list = list_processes();
  ASSERT_TRUE(list);
  const Json reply = processes_reply(*list);
  ASSERT_FALSE(reply["surecler"].empty());
  EXPECT_EQ(reply["surecler"][0]["pid"], two_windows.pid());  // the one titled process leads
  x.remove("_NET_CLIENT_LIST");
  x.sync();
}

}  // namespace
}  // namespace bz::surec
