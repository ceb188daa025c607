#include "ev/mod/screen_blanking.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ev/mod/host_services_linux.h"
#include "ortak/runtime.h"
#include "run_to_end.h"

namespace bz::mod {
namespace {

using namespace std::chrono_literals;
using RunningFlag = std::shared_ptr<std::atomic<bool>>;

// Records every window it is asked to start; fails while `failure` is set.
class RecordingServices final : public HostServices {
 public:
  bool secure_desktop_active() override { return false; }
  Result<void> lock_workstation() override { return {}; }
  bool request_secure_attention() override { return false; }
  Result<void> start_blanking(RunningFlag running) override {
    std::lock_guard lock(mutex);
    windows.push_back(running);
    if (!failure.empty()) return fail(failure);
    return {};
  }

  std::mutex mutex;
  std::vector<RunningFlag> windows;
  std::string failure;
};

std::string blank(std::shared_ptr<SupportSession> session, bool on,
                  std::shared_ptr<HostServices> services) {
  return dump_json(bz::testing::run_to_end(
      runtime().executor(), set_screen_blanking(std::move(session), on, std::move(services))));
}

std::shared_ptr<SupportSession> session_with(bool katilimsiz) {
  auto session = std::make_shared<SupportSession>(SessionOptions{});
  session->status.lock()->katilimsiz = katilimsiz;
  return session;
}

TEST(ScreenBlanking, OnlyInUnattendedSessions) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(false);
  EXPECT_EQ(blank(session, true, services),
            R"({"acik":false,"hata":"Ekran karartma yalnız Bilgisayarlarım bağlantısında )"
            R"(kullanılabilir.","t":"karart"})");
  EXPECT_TRUE(services->windows.empty());
  EXPECT_FALSE(session->status.lock()->karartma);
}

TEST(ScreenBlanking, OnTwiceReplacesTheWindowAndOffClosesIt) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(true);
  EXPECT_EQ(blank(session, true, services), R"({"acik":true,"t":"karart"})");
  EXPECT_EQ(blank(session, true, services), R"({"acik":true,"t":"karart"})");
  ASSERT_EQ(services->windows.size(), 2u);
  EXPECT_FALSE(*services->windows[0]) << "the first window stays up";
  EXPECT_TRUE(*services->windows[1]);
  EXPECT_EQ(*session->blanking_handle.lock(), services->windows[1]);
  EXPECT_TRUE(session->status.lock()->karartma);

  EXPECT_EQ(blank(session, false, services), R"({"acik":false,"t":"karart"})");
  EXPECT_FALSE(*services->windows[1]);
  EXPECT_EQ(*session->blanking_handle.lock(), nullptr);
  EXPECT_FALSE(session->status.lock()->karartma);
  // Off while nothing is blanked.
  EXPECT_EQ(blank(session, false, services), R"({"acik":false,"t":"karart"})");
}

TEST(ScreenBlanking, FailedStartLeavesNoWindowAndReportsItsText) {
  auto services = std::make_shared<RecordingServices>();
  auto session = session_with(true);
  ASSERT_EQ(blank(session, true, services), R"({"acik":true,"t":"karart"})");
  services->failure = "Karartma penceresi açılamadı.";
  EXPECT_EQ(blank(session, true, services),
            R"({"acik":false,"hata":"Karartma penceresi açılamadı.","t":"karart"})");
  ASSERT_EQ(services->windows.size(), 2u);
  EXPECT_FALSE(*services->windows[0]);
  EXPECT_FALSE(*services->windows[1]) << "a window coming up late must close at once";
  EXPECT_EQ(*session->blanking_handle.lock(), nullptr);
  EXPECT_FALSE(session->status.lock()->karartma);
}

// X cannot keep a window out of a screen grab, so this system refuses blanking with its reason.
TEST(ScreenBlanking, ThisSystemRefusesWithItsReason) {
  auto session = session_with(true);
  EXPECT_EQ(
      blank(session, true, system_host_services()),
      R"({"acik":false,"hata":")" + std::string(TEXT_BLANKING_UNAVAILABLE) + R"(","t":"karart"})");
  EXPECT_FALSE(session->status.lock()->karartma);
}

TEST(LinuxHostServices, AnUnreachableLogindDoesNotCountAsLocked) {
  EXPECT_TRUE(locked_from_hint(true));
  EXPECT_FALSE(locked_from_hint(false));
  EXPECT_FALSE(locked_from_hint(std::nullopt));
}

}  // namespace
}  // namespace bz::mod
