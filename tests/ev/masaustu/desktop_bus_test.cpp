// The agent (root) reaching the desktop of the person at the console: the desktop's bus is a
// dbus-daemon run as a made-up user the way a login runs it (socket in the user's runtime folder,
// which refuses root); the agent's connection is the user's there. A user that cannot be reached
// gives the technician a sentence saying why, and so does the compositor's remote-desktop session
// that capture, input and clipboard start.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ev/masaustu/desktop_bus.h"
#include "ev/masaustu/wayland_session.h"
#include "ortak/console_session.h"
#include "ortak/process_mode.h"
#include "ortak/session_bus.h"
#include "session_user.h"

namespace bz::masaustu {
namespace {

using bz::testing::SessionUser;

class DesktopBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_reason_ = SessionUser::prepare();
    set_agent_mode();
  }
  static void TearDownTestSuite() { set_console_session(nullptr); }
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    session_ = std::make_unique<SessionUser>();
    const auto socket = session_->run() / "bus";
    ASSERT_TRUE(session_->start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + socket.string()}));
    ASSERT_TRUE(SessionUser::wait_for_socket(socket)) << session_->logs();
    session_->user().session_bus = "unix:path=" + socket.string();
  }
  void at_console(std::optional<ConsoleUser> user) {
    set_console_session(std::make_shared<FixedConsoleSession>(std::move(user)));
  }

  static inline std::string skip_reason_;
  std::unique_ptr<SessionUser> session_;
};

TEST_F(DesktopBusTest, TheAgentsConnectionIsTheConsoleUsers) {
  at_console(session_->user());
  auto bus = open_desktop_bus();
  ASSERT_TRUE(bus.ok()) << bus.error() << session_->logs();
  EXPECT_EQ(::geteuid(), 0u) << "the calling thread kept its own identity";
  const char* unique_name = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(bus->get(), &unique_name), 0);
  sdbus::BusError error;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixUser", &error.e, &reply,
                               "s", unique_name),
            0)
      << error.text();
  sdbus::Message answer(reply);
  std::uint32_t uid = 0;
  ASSERT_GE(sd_bus_message_read(answer.get(), "u", &uid), 0);
  EXPECT_EQ(uid, SessionUser::UID);
}

TEST_F(DesktopBusTest, AnUnreachableUserIsNamedInWords) {
  ConsoleUser without_bus = session_->user();
  without_bus.session_bus.clear();
  ConsoleUser gone_bus = session_->user();
  gone_bus.session_bus = "unix:path=" + (session_->run() / "yok").string();
  const std::string start(TEXT_USER_DESKTOP_UNREACHABLE);
  const struct {
    const char* what;
    std::optional<ConsoleUser> user;
    std::string text;
  } cases[] = {
      {"nobody at the console", std::nullopt, start + " " + std::string(NO_CONSOLE_USER_TEXT)},
      {"a session without a bus", without_bus, start + " " + std::string(NO_SESSION_BUS_TEXT)},
      {"a bus that is not there", gone_bus,
       start + " Kullanıcının oturum veri yolu bağlantıyı kabul etmedi."},
  };
  for (const auto& c : cases) {
    at_console(c.user);
    const auto bus = open_desktop_bus();
    ASSERT_FALSE(bus.ok()) << c.what;
    EXPECT_EQ(bus.error(), c.text) << c.what;
    // The remote-desktop session that capture, input and the clipboard start says the same.
    const auto session = shared_wayland_session(WaylandInterface::MUTTER);
    ASSERT_FALSE(session.ok()) << c.what;
    EXPECT_EQ(session.error(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace bz::masaustu
