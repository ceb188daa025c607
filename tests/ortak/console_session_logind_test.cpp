// The logind backend reads the real sd-login library against a made-up seat: the test runs in
// a private mount namespace with its own /run/systemd and /run/user, so the machine's are never
// touched.
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <utility>

#include "ortak/console_session.h"

namespace bz {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

class LogindConsoleSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0) {
      skip_reason_ = "a private /run/systemd needs a mount namespace (root)";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      skip_reason_ = "no private mount namespace here (unshare or mount refused)";
      return;
    }
    for (const char* folder : {"/run/systemd", "/run/user"}) {
      fs::create_directories(folder);
      if (::mount("bz-test", folder, "tmpfs", 0, "mode=0755") != 0) {
        skip_reason_ = std::string("tmpfs could not be mounted on ") + folder;
        return;
      }
    }
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    if (!account_of(NOBODY)) GTEST_SKIP() << "the user database has no account " << NOBODY;
    fs::remove_all("/run/systemd/seats");
    fs::remove_all("/run/systemd/sessions");
    fs::create_directories("/run/systemd/seats");
    fs::create_directories("/run/systemd/sessions");
  }

  static void seat(const std::string& session, uid_t uid) {
    std::ofstream("/run/systemd/seats/seat0")
        << "IS_SEAT0=1\nCAN_MULTI_SESSION=1\nACTIVE=" << session << "\nACTIVE_UID=" << uid
        << "\nSESSIONS=" << session << "\nUIDS=" << uid << "\n";
  }
  static void session(const std::string& id, uid_t uid, const std::string& klass,
                      const std::string& display, const std::string& type = "x11") {
    std::ofstream("/run/systemd/sessions/" + id)
        << "UID=" << uid << "\nUSER=nobody\nACTIVE=1\nSTATE=active\nTYPE=" << type
        << "\nCLASS=" << klass << "\nSEAT=seat0\nDISPLAY=" << display << "\n";
  }
  // A listening Unix socket at `path`, as a bus daemon or compositor leaves one.
  static void socket_at(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  static inline std::string skip_reason_;
};

TEST_F(LogindConsoleSessionTest, TheActiveUserSessionOfSeat0) {
  const auto logind = make_logind_console_session();
  EXPECT_FALSE(logind->active_user().has_value()) << "no seat file: nobody";

  seat("c7", NOBODY);
  session("c7", NOBODY, "greeter", ":5");
  EXPECT_FALSE(logind->active_user().has_value()) << "the login screen signs nobody in";
  const auto greeter = logind->active_session();
  ASSERT_TRUE(greeter.has_value()) << "the login screen is the console's session";
  EXPECT_TRUE(greeter->greeter);
  EXPECT_EQ(greeter->display, ":5");
  session("c7", NOBODY, "background", ":5");
  EXPECT_FALSE(logind->active_session().has_value());

  session("c7", NOBODY, "user", ":5");
  fs::create_directories("/run/user/" + std::to_string(NOBODY));
  const auto user = logind->active_user();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->uid, NOBODY);
  EXPECT_EQ(user->name, account_of(NOBODY)->name);
  EXPECT_EQ(user->home, account_of(NOBODY)->home);
  EXPECT_EQ(user->session_id, "c7");
  EXPECT_EQ(user->display, ":5");
  EXPECT_EQ(user->runtime_dir, "/run/user/" + std::to_string(NOBODY));
  EXPECT_FALSE(user->greeter);
  EXPECT_FALSE(user->wayland_session);
  EXPECT_EQ(user->wayland_display, "");
  EXPECT_EQ(user->session_bus, "");

  // A Wayland session with systemd's user bus: both sockets in the runtime folder.
  const fs::path runtime = "/run/user/" + std::to_string(NOBODY);
  session("c7", NOBODY, "user", "", "wayland");
  socket_at(runtime / "bus");
  socket_at(runtime / "wayland-0");
  const auto wayland = logind->active_user();
  ASSERT_TRUE(wayland.has_value());
  EXPECT_TRUE(wayland->wayland_session);
  EXPECT_EQ(wayland->display, "");
  EXPECT_EQ(wayland->wayland_display, "wayland-0");
  EXPECT_EQ(wayland->session_bus, "unix:path=" + (runtime / "bus").string());

  // The process-wide source is logind unless a test replaces it.
  set_console_session(nullptr);
  ASSERT_TRUE(console_user().has_value());
  EXPECT_EQ(console_user()->session_id, "c7");
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  EXPECT_FALSE(console_user().has_value());
  set_console_session(nullptr);
}

// Only one plain Unix socket may come from the session's programs into the agent (root).
TEST(SessionBusAddress, OnlyAPlainUnixSocketIsTaken) {
  const std::pair<const char*, bool> cases[] = {
      {"unix:path=/run/user/1000/bus", true},
      {"unix:abstract=/tmp/dbus-Ab12,guid=0123456789abcdef0123456789abcdef", true},
      {"unix:path=/tmp/dbus-x,guid=0123abcd", true},
      {"unixexec:path=/bin/sh,argv1=-c", false},
      {"tcp:host=10.0.0.1,port=5000", false},
      {"unix:path=relative/bus", false},
      {"unix:path=/run/user/1000/bus;tcp:host=10.0.0.1,port=1", false},
      {"unix:path=/run/bus;unixexec:path=/bin/sh", false},
      {"unix:path=/run/bus,guid=zz", false},
      {"unix:path=/run/bus,noncefile=/tmp/x", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) {
    EXPECT_EQ(plain_unix_bus_address(address), allowed) << address;
  }
}

}  // namespace
}  // namespace bz
