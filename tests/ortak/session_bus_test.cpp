// The agent (root) reaching the console user's session bus: a dbus-daemon run as a made-up user
// the way a desktop runs it (socket in the user's runtime folder) refuses root, and lets in the
// connection made as the user, which then reaches the user's services (a notification service
// stand-in) and is known to the bus as the user.
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "ortak/session_bus.h"
#include "ortak/user_thread.h"
#include "session_user.h"

namespace bz {
namespace {

using testing::SessionUser;

class SessionBusTest : public ::testing::Test {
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

  static inline std::string skip_reason_;
  std::unique_ptr<SessionUser> session_;
};

// The notification service of the desktop, as far as a caller sees it: Notify records the
// title and body and answers an id.
struct NotificationStandIn {
  std::string summary, body;
  std::atomic<bool> called{false};

  static int notify(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* self = static_cast<NotificationStandIn*>(data);
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    if (sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body) < 0) {
      return -EINVAL;
    }
    self->summary = summary;
    self->body = body;
    self->called = true;
    return sd_bus_reply_method_return(call, "u", 7u);
  }
};

const sd_bus_vtable NOTIFICATIONS[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", NotificationStandIn::notify,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

TEST_F(SessionBusTest, RootIsRefusedTheConnectionMadeAsTheUserReachesTheUsersServices) {
  // What a root process gets when it simply connects.
  {
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_new(&raw), 0);
    SessionBus as_root(raw);
    sd_bus_set_address(raw, session_->user().session_bus.c_str());
    sd_bus_set_bus_client(raw, 1);
    int result = sd_bus_start(raw);
    const char* name = nullptr;
    if (result >= 0) result = sd_bus_get_unique_name(raw, &name);
    EXPECT_LT(result, 0) << "the session bus let root in";
  }

  auto service = open_session_bus(session_->user());
  ASSERT_TRUE(service.ok()) << service.error() << session_->logs();
  NotificationStandIn stand_in;
  ASSERT_GE(sd_bus_add_object_vtable(service->get(), nullptr, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", NOTIFICATIONS, &stand_in),
            0);
  ASSERT_GE(sd_bus_request_name(service->get(), "org.freedesktop.Notifications", 0), 0);
  std::atomic<bool> serving{true};
  std::thread server([&] {
    while (serving) {
      if (sd_bus_process(service->get(), nullptr) > 0) continue;
      sd_bus_wait(service->get(), 50'000);
    }
  });

  auto bus = open_session_bus(session_->user());
  ASSERT_TRUE(bus.ok()) << bus.error();
  EXPECT_EQ(::geteuid(), 0u) << "this thread kept its own identity";

  // The bus knows the connection as the user's.
  const char* unique_name = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(bus->get(), &unique_name), 0);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixUser", &error, &reply, "s",
                               unique_name),
            0)
      << (error.message ? error.message : "");
  std::uint32_t uid = 0;
  sd_bus_message_read(reply, "u", &uid);
  sd_bus_message_unref(reply);
  EXPECT_EQ(uid, SessionUser::UID);

  // A desktop notification reaches the user's notification service.
  reply = nullptr;
  const int sent = sd_bus_call_method(
      bus->get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i", "Brisundal Duzu",
      0u, "", "Bağlantı", "Teknisyen bağlandı.", 0, 0, -1);
  EXPECT_GE(sent, 0) << (error.message ? error.message : "");
  std::uint32_t id = 0;
  if (sent >= 0) sd_bus_message_read(reply, "u", &id);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  serving = false;
  server.join();
  EXPECT_TRUE(stand_in.called);
  EXPECT_EQ(stand_in.summary, "Bağlantı");
  EXPECT_EQ(stand_in.body, "Teknisyen bağlandı.");
  EXPECT_EQ(id, 7u);
}

TEST_F(SessionBusTest, ASessionWithoutABusIsNamed) {
  ConsoleUser user = session_->user();
  user.session_bus.clear();
  const auto bus = open_session_bus(user);
  ASSERT_FALSE(bus.ok());
  EXPECT_EQ(bus.error(), NO_SESSION_BUS_TEXT);
}

// The work runs wholly as the user (what it creates is the user's and root's override is gone),
// and nothing of that reaches the calling thread.
TEST_F(SessionBusTest, TheUsersThreadIsTheUserAndTheCallerStaysItself) {
  const auto mine = session_->folder() / "root-only";
  std::filesystem::create_directories(mine);
  ::chmod(mine.c_str(), 0700);
  uid_t seen_uid = 0, seen_euid = 0;
  bool created = false, entered_root_folder = true;
  const auto ran = run_as_user_thread(session_->user(), [&] {
    seen_uid = ::getuid();
    seen_euid = ::geteuid();
    created = std::ofstream(session_->user().home / "bir.txt").good();
    entered_root_folder = std::ofstream(mine / "iki.txt").good();
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(seen_uid, SessionUser::UID);
  EXPECT_EQ(seen_euid, SessionUser::UID);
  EXPECT_TRUE(created);
  struct stat info {};
  ASSERT_EQ(::stat((session_->user().home / "bir.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, SessionUser::UID);
  EXPECT_FALSE(entered_root_folder) << "the user's thread kept root's override of file rights";
  EXPECT_EQ(::getuid(), 0u);
  EXPECT_EQ(::geteuid(), 0u);
}

}  // namespace
}  // namespace bz
