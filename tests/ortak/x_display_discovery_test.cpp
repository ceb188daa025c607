// The agent (root) finding the console session's X display where GNOME on Wayland publishes it:
// a made-up user's session bus (dbus-daemon run as that user) with a stand-in of the user's
// systemd manager answering Environment, and a program of the user's named Xwayland whose command
// line names a display and its -auth file, as GNOME's compositor starts XWayland. logind knows
// nothing of this session (no session file, no scope), as on a stock machine for the display.
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ortak/session_bus.h"
#include "ortak/x11_display.h"
#include "ortak/x_display_discovery.h"
#include "session_user.h"

namespace bz {
namespace {

using testing::SessionUser;
namespace fs = std::filesystem;

// org.freedesktop.systemd1.Manager's Environment, as the user's manager has it, served on a
// connection made as the user.
class UserManagerStandIn {
 public:
  explicit UserManagerStandIn(std::vector<std::string> environment)
      : environment_(std::move(environment)) {}
  ~UserManagerStandIn() {
    serving_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // As the user manager's environment changes while it runs (a shell that starts again publishes
  // a new cookie file).
  void set_environment(std::vector<std::string> environment) {
    const std::lock_guard lock(mutex_);
    environment_ = std::move(environment);
  }

  bool start(const ConsoleUser& user) {
    auto bus = open_session_bus(user);
    if (!bus) return false;
    bus_ = std::move(*bus);
    if (sd_bus_add_object_vtable(bus_.get(), nullptr, "/org/freedesktop/systemd1",
                                 "org.freedesktop.systemd1.Manager", VTABLE, this) < 0 ||
        sd_bus_request_name(bus_.get(), "org.freedesktop.systemd1", 0) < 0) {
      return false;
    }
    thread_ = std::thread([this] {
      while (serving_) {
        if (sd_bus_process(bus_.get(), nullptr) > 0) continue;
        sd_bus_wait(bus_.get(), 50'000);
      }
    });
    return true;
  }

 private:
  static int read_environment(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                              void* self, sd_bus_error*) {
    auto* manager = static_cast<UserManagerStandIn*>(self);
    const std::lock_guard lock(manager->mutex_);
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& item : manager->environment_) {
      if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  static constexpr sd_bus_vtable VTABLE[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Environment", "as", read_environment, 0, 0),
      SD_BUS_VTABLE_END,
  };

  std::mutex mutex_;
  std::vector<std::string> environment_;
  SessionBus bus_;
  std::atomic<bool> serving_{true};
  std::thread thread_;
};

std::string wildcard_cookie(std::string_view data) {
  std::string out;
  const auto u16 = [&](std::size_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
  };
  u16(65535);
  for (std::string_view field :
       {std::string_view{}, std::string_view{}, std::string_view{"MIT-MAGIC-COOKIE-1"}, data}) {
    u16(field.size());
    out += field;
  }
  return out;
}

class XDisplayDiscoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { skip_reason_ = SessionUser::prepare(); }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    session_ = std::make_unique<SessionUser>();
    const auto socket = session_->run() / "bus";
    ASSERT_TRUE(session_->start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + socket.string()}));
    ASSERT_TRUE(SessionUser::wait_for_socket(socket)) << session_->logs();
    session_->user().session_bus = "unix:path=" + socket.string();
  }
  void TearDown() override {
    set_console_session(nullptr);
    set_x11_display(std::nullopt);
  }

  // A cookie file in the user's runtime folder, owned by `owner`, as mutter writes it.
  std::string cookie_file(const std::string& name, std::string_view data, uid_t owner) {
    const fs::path path = session_->run() / name;
    std::ofstream(path) << wildcard_cookie(data);
    ::chown(path.c_str(), owner, owner);
    ::chmod(path.c_str(), 0600);
    return path.string();
  }

  // The user's XWayland as far as the agent sees it: a program of the user's called Xwayland
  // whose arguments name the display and the cookie file.
  void start_xwayland(const std::string& display, const std::string& cookie) {
    const fs::path program = session_->folder() / "Xwayland";
    fs::copy_file("/bin/sh", program, fs::copy_options::overwrite_existing);
    ::chmod(program.c_str(), 0755);
    // The shell stays (a builtin after the sleep), so the process keeps its name.
    ASSERT_TRUE(session_->start(
        {program.string(), "-c", "sleep 60; :", display, "-rootless", "-auth", cookie}));
  }

  static inline std::string skip_reason_;
  std::unique_ptr<SessionUser> session_;
};

TEST_F(XDisplayDiscoveryTest, TheUserManagerNamesTheDisplayAndItsCookie) {
  const std::string cookie =
      cookie_file(".mutter-Xwaylandauth.AB12CD", "yonetici", SessionUser::UID);
  UserManagerStandIn manager({"HOME=/home/u", "DISPLAY=:7", "XAUTHORITY=" + cookie});
  ASSERT_TRUE(manager.start(session_->user())) << session_->logs();

  const XDisplayChoice found = discover_x_display(session_->user());
  EXPECT_EQ(found.display, ":7") << found.trace;
  EXPECT_EQ(found.display_from, XDisplaySource::USER_MANAGER) << found.trace;
  EXPECT_EQ(found.xauthority, cookie);
  EXPECT_EQ(found.cookie, "yonetici");
  EXPECT_NE(found.trace.find("oturum kapsamındaki programlar: değer yok"), std::string::npos)
      << found.trace;
  EXPECT_EQ(found.trace.find("XWayland"), std::string::npos) << "asked no further: " << found.trace;

  // At a support session's start the agent's X connections are sent there, with that cookie.
  set_console_session(std::make_shared<FixedConsoleSession>(session_->user()));
  take_console_x_display();
  const auto named = x11_display();
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->name, ":7");
  EXPECT_EQ(named->cookie, "yonetici");
  // Without a console session the agent's own environment is used again.
  set_console_session(std::make_shared<FixedConsoleSession>(std::nullopt));
  take_console_x_display();
  EXPECT_FALSE(x11_display().has_value());
}

// A shell that started again between two support sessions published a new display and cookie
// file: the next session's start takes those, not what the first one found.
TEST_F(XDisplayDiscoveryTest, EachSupportSessionTakesWhatTheUserManagerNamesAtItsStart) {
  const std::string first = cookie_file(".mutter-Xwaylandauth.AAAAAA", "birinci", SessionUser::UID);
  UserManagerStandIn manager({"DISPLAY=:7", "XAUTHORITY=" + first});
  ASSERT_TRUE(manager.start(session_->user())) << session_->logs();
  set_console_session(std::make_shared<FixedConsoleSession>(session_->user()));

  take_console_x_display();
  auto named = x11_display();
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->name, ":7");
  EXPECT_EQ(named->cookie, "birinci");

  const std::string second = cookie_file(".mutter-Xwaylandauth.BBBBBB", "ikinci", SessionUser::UID);
  manager.set_environment({"DISPLAY=:8", "XAUTHORITY=" + second});
  take_console_x_display();
  named = x11_display();
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->name, ":8");
  EXPECT_EQ(named->cookie, "ikinci");
}

// The user manager names a cookie file that is not the user's (root's): it is refused, and the
// user's XWayland names the display with the user's own file.
TEST_F(XDisplayDiscoveryTest, ACookieThatIsNotTheUsersIsRefusedAndXWaylandsIsTaken) {
  const std::string roots = cookie_file("kok-cerezi", "kok", 0);
  const std::string users =
      cookie_file(".mutter-Xwaylandauth.EF34GH", "xwayland", SessionUser::UID);
  UserManagerStandIn manager({"DISPLAY=:7", "XAUTHORITY=" + roots});
  ASSERT_TRUE(manager.start(session_->user())) << session_->logs();
  start_xwayland(":7", users);

  const XDisplayChoice found = discover_x_display(session_->user());
  EXPECT_EQ(found.display, ":7") << found.trace;
  EXPECT_EQ(found.xauthority, users) << found.trace;
  EXPECT_EQ(found.cookie, "xwayland");
  EXPECT_NE(found.trace.find("çerez dosyası " + roots +
                             " reddedildi (dosya kullanıcının değil, sahibi uid 0)"),
            std::string::npos)
      << found.trace;
}

// No user manager on the bus: the source says why, and the user's XWayland names the display.
TEST_F(XDisplayDiscoveryTest, WithoutAUserManagerTheUsersXWaylandIsAsked) {
  const std::string users = cookie_file(".mutter-Xwaylandauth.IJ56KL", "yalniz", SessionUser::UID);
  start_xwayland(":8", users);

  const XDisplayChoice found = discover_x_display(session_->user());
  EXPECT_EQ(found.display, ":8") << found.trace;
  EXPECT_EQ(found.display_from, XDisplaySource::XWAYLAND);
  EXPECT_EQ(found.cookie, "yalniz");
  EXPECT_NE(found.trace.find("kullanıcının systemd yöneticisi: sorulamadı ("), std::string::npos)
      << found.trace;
}

}  // namespace
}  // namespace bz
