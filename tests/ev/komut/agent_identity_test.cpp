// In the agent, the tools act for the console user: commands run as that user unless
// "yonetici" asks for the agent's own identity, and the process list holds only that user's
// processes. The agent flag is process-wide and never reset, so these tests have a binary of
// their own. Needs root (the agent's identity) to switch to the test user.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ev/komut/remote_command.h"
#include "ev/sistem/system_info.h"
#include "ev/surec/process_list.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"

namespace bz {
namespace {

using namespace std::chrono_literals;

constexpr uid_t NOBODY = 65534;

class AgentIdentity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_agent_mode(); }
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the agent's identity is root";
    home_ = std::filesystem::temp_directory_path() / ("bz-ajan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::chown(home_.c_str(), NOBODY, NOBODY);
    auto user = account_of(NOBODY);
    ASSERT_TRUE(user);
    user->home = home_;
    user->session_id = "c1";
    user_ = *user;
    set_console_session(std::make_shared<FixedConsoleSession>(user_));
  }
  void TearDown() override {
    set_console_session(nullptr);
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
  ConsoleUser user_;
};

TEST_F(AgentIdentity, CommandsRunAsTheConsoleUserUnlessElevated) {
  auto as_user = komut::run_remote_command(Json{{"komut", "id -u; pwd"}}, 20s);
  ASSERT_TRUE(as_user) << as_user.error();
  EXPECT_EQ((*as_user)["cikti"], "65534\n" + home_.string());
  EXPECT_EQ((*as_user)["yonetici"], false);

  auto elevated = komut::run_remote_command(Json{{"komut", "id -u"}, {"yonetici", true}}, 20s);
  ASSERT_TRUE(elevated) << elevated.error();
  EXPECT_EQ((*elevated)["cikti"], "0");
  EXPECT_EQ((*elevated)["yonetici"], true);

  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  auto nobody = komut::run_remote_command(Json{{"komut", "id -u"}}, 20s);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "Karşı bilgisayarda kullanıcı oturumu açık değil.");
}

TEST_F(AgentIdentity, ProcessListHoldsOnlyTheConsoleUsersProcesses) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      ::_exit(126);
    }
    ::execl("/bin/sleep", "sleep", "300", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  std::optional<std::vector<surec::ProcessEntry>> list;
  for (int i = 0; i < 200; ++i) {  // until the child has become the user's sleep
    auto l = surec::list_processes();
    ASSERT_TRUE(l) << l.error();
    if (std::any_of(l->begin(), l->end(), [&](const surec::ProcessEntry& e) {
          return e.pid == static_cast<std::uint32_t>(child) && e.name == "sleep";
        })) {
      list = std::move(*l);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(list) << "the user's sleep was never listed";
  EXPECT_FALSE(std::any_of(list->begin(), list->end(), [](const surec::ProcessEntry& e) {
    return e.pid == static_cast<std::uint32_t>(::getpid());
  }));
  // The agent's own (root's) processes cannot be ended from here; the user's can.
  const auto root_one = surec::kill_process(static_cast<std::uint32_t>(::getppid()));
  ASSERT_FALSE(root_one);
  EXPECT_EQ(root_one.error(), "Program bulunamadı (kapanmış olabilir).");
  const auto ended = surec::kill_process(static_cast<std::uint32_t>(child));
  EXPECT_TRUE(ended) << (ended ? "" : ended.error());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  const auto none = surec::list_processes();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Süreç listesi alınamadı.");
}

// ---- Window titles from the console user's X display, opened with that user's cookie

std::string xauth_wild_entry(const std::string& cookie) {
  std::string out;
  const auto u16 = [&](std::size_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
  };
  u16(65535);  // any address
  for (const std::string& field : {std::string(), std::string(), std::string("MIT-MAGIC-COOKIE-1"), cookie}) {
    u16(field.size());
    out += field;
  }
  return out;
}

void write_file(const std::filesystem::path& path, const std::string& data, uid_t owner) {
  std::ofstream(path, std::ios::binary) << data;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ::chmod(path.c_str(), 0600);
}

// A private X server that accepts only clients with the cookie of `auth_file`.
class PrivateX {
 public:
  explicit PrivateX(const std::filesystem::path& auth_file) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", auth_file.c_str(), "-nolisten",
               "tcp", "-noreset", "-screen", "0", "640x480x24", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    while (::poll(&p, 1, 20000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateX() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateX(const PrivateX&) = delete;
  PrivateX& operator=(const PrivateX&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST_F(AgentIdentity, WindowTitlesComeFromTheConsoleUsersDisplayWithTheirCookie) {
  const std::string cookie = "0123456789abcdef";
  const auto server_auth = home_ / "sunucu.auth";
  write_file(server_auth, xauth_wild_entry(cookie), 0);
  PrivateX x(server_auth);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  // The user's program and its window, made by a client holding the cookie.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      ::_exit(126);
    }
    ::execl("/bin/sleep", "sleep", "300", nullptr);
    ::_exit(127);
  }
  char name[] = "MIT-MAGIC-COOKIE-1";
  std::string data = cookie;
  xcb_auth_info_t auth{static_cast<int>(std::strlen(name)), name, static_cast<int>(data.size()),
                       data.data()};
  xcb_connection_t* c = xcb_connect_to_display_with_auth_info(x.display().c_str(), &auth, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const auto atom = [c](const char* n) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(n), n), nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  };
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 50, 50, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::uint32_t pid = static_cast<std::uint32_t>(child);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  const std::string title = "Kullanıcının penceresi";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                      title.size(), title.data());
  xcb_map_window(c, w);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                      32, 1, &w);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  const auto title_with = [&](const std::filesystem::path& xauthority) {
    ConsoleUser user = user_;
    user.display = x.display();
    user.xauthority = xauthority.string();
    set_console_session(std::make_shared<FixedConsoleSession>(user));
    for (int i = 0; i < 200; ++i) {  // until the child has become the user's sleep
      auto list = surec::list_processes();
      if (!list) return std::string("<failed>");
      for (const auto& e : *list) {
        if (e.pid == pid && e.name == "sleep") return e.window_title;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::string("<not listed>");
  };
  const auto users_cookie = home_ / ".Xauthority";
  write_file(users_cookie, xauth_wild_entry(cookie), NOBODY);
  EXPECT_EQ(title_with(users_cookie), title);
  const auto wrong_cookie = home_ / "yanlis.auth";
  write_file(wrong_cookie, xauth_wild_entry("fedcba9876543210"), NOBODY);
  EXPECT_EQ(title_with(wrong_cookie), "");
  // A cookie file the user does not own is not read for them.
  const auto roots_cookie = home_ / "root.auth";
  write_file(roots_cookie, xauth_wild_entry(cookie), 0);
  EXPECT_EQ(title_with(roots_cookie), "");

  xcb_disconnect(c);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(AgentIdentity, SystemInformationNamesTheConsoleUser) {
  const auto info = sistem::collect_system_info({"/bin/true"}, 5s);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["kullanici"], user_.name);
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  const auto nobody = sistem::collect_system_info({"/bin/true"}, 5s);
  ASSERT_TRUE(nobody);
  EXPECT_TRUE((*nobody)["kullanici"].is_null());
}

}  // namespace
}  // namespace bz
